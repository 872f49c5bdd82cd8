/*
 * Shows the package list and the log, and acts as host to the patch run. Packages enter through
 * the session start or a drop, and ShowPackages then rebuilds the list so that row i is package i,
 * which removal and selection rely on. A run starts from the button or from a one-shot timer in
 * restart mode; RunPatch gets the window itself and reaches it through the PatchRunHost methods.
 * Enter and Escape are swallowed and accept() and reject() do nothing, so the window ends only
 * through direct calls of QDialog::done.
 */
#include "patcher/window/CPatchDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTimerEvent>
#include <QUrl>

#include "patcher/app/PatcherStartup.h"
#include "patcher/log/PatchLog.h"
#include "patcher/run/RunPatch.h"
#include "patcher/window/CAboutDlg.h"
#include "platform/Process.h"
#include "ui/DialogUnits.h"

namespace zqm {

namespace {

// ShortcutOverride is included because Qt sends it ahead of the key press, to offer the key to the
// focused control before shortcuts see it.
bool IsSwallowedKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// The default starter; SetProgramStarter can put another in its place.
bool StartWithoutWaiting(const std::vector<std::string>& args) {
    return platform::StartProcess(args);
}

}  // namespace

CPatchDlg::CPatchDlg(const std::vector<std::string>& tokens, bool restartMode, QWidget* parent)
    : QDialog(parent), m_starter(StartWithoutWaiting) {
    // The order matters: the log pane and the list must exist before anything is logged or shown,
    // and the pane is attached before the session starts so that lines logged there appear in it.
    BuildControls();
    AttachPatchLogPane(this);
    InitPatcherSession(m_packages, tokens);
    ShowPackages();
    // A zero timer fires only once the event loop is running, so the run begins after construction
    // has finished.
    if (restartMode) m_restartTimer = startTimer(0);
}

CPatchDlg::~CPatchDlg() {
    if (m_restartTimer != 0) killTimer(m_restartTimer);
    // Detached before the controls are destroyed; a later log line would otherwise be written
    // through a dangling pointer.
    AttachPatchLogPane(nullptr);
}

// Dialog 102: caption, system menu and modal frame, font "MS Shell Dlg" 8,
// the controls at their positions in dialog units.
void CPatchDlg::BuildControls() {
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    setProperty("controlId", kDialogId);
    const DialogUnits du(font);
    setFixedSize(du.X(571), du.Y(362));

    // Creates the button into the member passed by reference. The event filter is needed on each
    // control because the focused control gets a key before the dialog does.
    auto makeButton = [&](QPushButton*& button, int id, const char* text, QRect rect) {
        button = new QPushButton(QString::fromUtf8(text), this);
        button->setGeometry(rect);
        button->setProperty("controlId", id);
        // Buttons of a QDialog take Enter by default; these never do.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->installEventFilter(this);
    };
    makeButton(m_ok, kIdOk, "OK", du.Rect(11, 338, 50, 16));
    makeButton(m_cancel, kIdCancel, "Cancel", du.Rect(67, 338, 50, 16));
    // Hidden, yet still created, so Button() can return them for their ids.
    m_ok->setVisible(false);
    m_cancel->setVisible(false);

    auto* files = new QGroupBox(QStringLiteral("update file"), this);
    files->setGeometry(du.Rect(3, 3, 563, 129));
    m_list = new QListWidget(this);
    m_list->setGeometry(du.Rect(8, 13, 553, 91));
    m_list->setProperty("controlId", kIdList);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->installEventFilter(this);

    makeButton(m_addFile, kIdAddFile, "Add File", du.Rect(418, 111, 55, 15));
    m_addFile->setEnabled(false);  // created disabled; nothing enables it
    makeButton(m_removeFile, kIdRemoveFile, "Remove File", du.Rect(481, 111, 55, 14));

    auto* errors = new QGroupBox(QStringLiteral("error log"), this);
    errors->setGeometry(du.Rect(3, 135, 563, 188));
    m_log = new QPlainTextEdit(this);
    m_log->setGeometry(du.Rect(8, 146, 553, 170));
    m_log->setProperty("controlId", kIdLog);
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->installEventFilter(this);

    makeButton(m_updateStart, kIdUpdateStart, "Update Start", du.Rect(446, 330, 99, 23));

    // The About item: X11 window managers offer no system menu to extend,
    // so it sits in the window's context menu.
    auto* about = new QAction(QString::fromUtf8(kAboutItem), this);
    connect(about, &QAction::triggered, this, &CPatchDlg::ShowAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setAcceptDrops(true);
    connect(m_updateStart, &QPushButton::clicked, this, &CPatchDlg::OnUpdateStart);
    connect(m_removeFile, &QPushButton::clicked, this, &CPatchDlg::OnRemoveFile);
}

void CPatchDlg::ShowPackages() {
    // Clearing and refilling would otherwise emit selection signals for a half-built list.
    const QSignalBlocker blocker(m_list);
    // The selection is kept by row number, not by path: after an insertion above it, the same row
    // shows a different package.
    const int selected = m_list->currentRow();
    m_list->clear();
    const int height = m_list->fontMetrics().height() + 2;
    for (const std::string& path : m_packages.Paths()) {
        auto* item = new QListWidgetItem(QString::fromLocal8Bit(path.c_str()), m_list);
        // The list's horizontal extent is 2000 pixels, however short its texts.
        const int width =
            std::max(kListExtentPixels, m_list->fontMetrics().horizontalAdvance(item->text()));
        item->setSizeHint(QSize(width, height));
    }
    if (selected >= 0 && selected < m_list->count()) m_list->setCurrentRow(selected);
}

QPushButton* CPatchDlg::Button(int id) const {
    switch (id) {
        case kIdOk:
            return m_ok;
        case kIdCancel:
            return m_cancel;
        case kIdUpdateStart:
            return m_updateStart;
        case kIdAddFile:
            return m_addFile;
        case kIdRemoveFile:
            return m_removeFile;
        // The list and the log have ids too, but they are not buttons and also end here.
        default:
            return nullptr;
    }
}

void CPatchDlg::OnDropFiles(const QStringList& paths) {
    // Paths are held in the local 8-bit encoding, and ShowPackages converts them back with the
    // matching call. The list is rebuilt once, after the last path.
    for (const QString& path : paths)
        AddDroppedPackage(m_packages, path.toLocal8Bit().toStdString());
    ShowPackages();
}

void CPatchDlg::OnUpdateStart() { RunPatch(*this); }

void CPatchDlg::OnRemoveFile() {
    const int selected = m_list->currentRow();
    // Qt can have a current row while nothing is selected, so both are checked before a package is
    // removed.
    if (selected < 0 || m_list->selectedItems().isEmpty()) return;
    m_packages.Remove(selected);
    ShowPackages();
    // Worked out from the count after the removal; a negative result leaves the selection as
    // ShowPackages set it.
    const int next = SelectionAfterRemove(selected, m_packages.Count());
    if (next >= 0) m_list->setCurrentRow(next);
}

void CPatchDlg::ShowAbout() {
    // exec() returns only when the box is closed, so a local object lives long enough.
    CAboutDlg about(this);
    about.exec();
}

void CPatchDlg::AppendLine(const char* text) {
    m_log->appendPlainText(QString::fromLocal8Bit(text));
    // The last line is always in view.
    m_log->moveCursor(QTextCursor::End);
    // Lines are not wrapped, so stopping at the end of a long line would scroll the pane sideways;
    // the cursor goes back to the line's start.
    m_log->moveCursor(QTextCursor::StartOfLine);
    m_log->ensureCursorVisible();
}

int CPatchDlg::PackageCount() const { return m_packages.Count(); }

std::string CPatchDlg::SelectPackage(int index) {
    // Highlights the package being worked on; the row and the package share the index.
    m_list->setCurrentRow(index);
    return m_packages.At(index);
}

void CPatchDlg::EnableUpdateStart(bool enabled) { m_updateStart->setEnabled(enabled); }

bool CPatchDlg::Restart(const std::vector<std::string>& args) {
    // The new patcher waits for this process's single-instance mutex, which
    // goes when the process ends; the window closes once it has started, and
    // stays for the rest of the run when it could not be started.
    if (!m_starter(args)) return false;
    // Set before the window ends, because the result code is Rejected for the close box as well
    // and only this flag tells a restart apart.
    m_restartRequested = true;
    // This does not unwind the run that called it: exec() can return only after the current
    // handler has returned.
    QDialog::done(QDialog::Rejected);
    return true;
}

bool CPatchDlg::StartProgram(const std::vector<std::string>& args) { return m_starter(args); }

void CPatchDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_restartTimer && m_restartTimer != 0) {
        // Qt timers repeat, so this one is stopped before the run; otherwise it could start a
        // second run if events are handled meanwhile. The zero also tells the destructor that
        // nothing is left to stop.
        killTimer(m_restartTimer);
        m_restartTimer = 0;
        RunPatch(*this);
        return;
    }
    QDialog::timerEvent(event);
}

bool CPatchDlg::eventFilter(QObject* watched, QEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        // True stops the event here, so the control never sees the key.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CPatchDlg::keyPressEvent(QKeyEvent* event) {
    // Catches keys that reach the dialog itself. QDialog would use Enter to click a default button
    // and Escape to call reject().
    if (IsSwallowedKey(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CPatchDlg::closeEvent(QCloseEvent* event) {
    // The close box ends the dialog (reject() is kept from Escape).
    event->accept();
    // The base closeEvent relies on reject(), which is empty here, so the dialog is ended
    // directly.
    QDialog::done(QDialog::Rejected);
}

void CPatchDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts on the presence of links alone; dropEvent sorts out which of them are local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CPatchDlg::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CPatchDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // A web link is left out; a drop of nothing but such links leaves the packages unchanged.
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    }
    event->acceptProposedAction();
    OnDropFiles(paths);
}

// Empty on purpose: QDialog's own routes to closing go through these two virtual methods. Code
// that must end the window calls QDialog::done instead.
void CPatchDlg::reject() {}

void CPatchDlg::accept() {}

}  // namespace zqm
