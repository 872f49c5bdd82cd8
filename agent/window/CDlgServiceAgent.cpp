#include "agent/window/CDlgServiceAgent.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimerEvent>
#include <cstdio>

#include "agent/window/ServiceMessages.h"
#include "platform/Path.h"
#include "ui/DialogUnits.h"

namespace zqm {

const char* const CDlgServiceAgent::kCaption = "ZQM Service Agent";
const char* const CDlgServiceAgent::kCaptionLegend =
    " [(X)not install or disable, (S)stop, (R)running]";

namespace {

void DefaultMessageBox(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}

// Enter and Escape, the keys the window swallows.
bool IsSwallowedKey(const QEvent* event) {
    // Qt sends ShortcutOverride ahead of the key press to ask whether a widget wants the key
    // itself, so both event types are matched.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

QString ServiceItemText(ServiceState state, const char* key) {
    const char* format = state == kServiceStateRunning ? "(R) %s"
                         : (state == kServiceStateStopped || state == kServiceStatePausedOrPending)
                             ? "(S) %s"
                             : "(X) %s";
    char text[512];
    std::snprintf(text, sizeof text, format, key);
    return QString::fromUtf8(text);
}

// The rows stay the caller's: the array must hold kServiceWindowRowCount entries and outlive the
// dialog, which writes cachedState into it. The controls must be built before InitDialog fills the
// list.
CDlgServiceAgent::CDlgServiceAgent(const SServiceControl& control, std::string workingDirectory,
                                   ServiceWindowRow* rows, QWidget* parent)
    : QDialog(parent),
      m_control(control),
      m_workingDirectory(std::move(workingDirectory)),
      m_rows(rows),
      m_messageBox(DefaultMessageBox) {
    BuildControls();
    InitDialog();
}

CDlgServiceAgent::~CDlgServiceAgent() {
    if (m_timer != 0) {
        killTimer(m_timer);
    }
}

void CDlgServiceAgent::SetMessageBox(MessageBoxFunction messageBox) {
    m_messageBox = std::move(messageBox);
}

// The dialog resource: caption, system menu and modal frame, font
// "MS Shell Dlg" 9, and the controls at their positions in dialog units.
void CDlgServiceAgent::BuildControls() {
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setPointSize(9);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8(kCaption));
    setProperty("controlId", kDialogId);

    const DialogUnits du(font);
    setFixedSize(du.X(255), du.Y(120));

    m_group = new QGroupBox(QStringLiteral("Service"), this);
    m_group->setGeometry(du.Rect(5, 4, 241, 109));

    m_list = new QListWidget(this);
    m_list->setGeometry(du.Rect(11, 15, 116, 91));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSortingEnabled(false);
    m_list->setProperty("controlId", kIdList);

    struct ButtonLayout {
        QPushButton** button;
        int id;
        const char* text;
        int x, y, w, h;
    };
    const ButtonLayout layouts[] = {
        {&m_install, kIdInstall, "Install", 137, 19, 101, 12},
        {&m_uninstall, kIdUninstall, "Uninstall", 137, 33, 101, 12},
        {&m_start, kIdStart, "Start", 137, 54, 101, 12},
        {&m_stop, kIdStop, "Stop", 137, 69, 101, 12},
        {&m_update, kIdUpdate, "Update", 137, 89, 101, 11},
    };
    for (const ButtonLayout& layout : layouts) {
        auto* button = new QPushButton(QString::fromUtf8(layout.text), this);
        button->setGeometry(du.Rect(layout.x, layout.y, layout.w, layout.h));
        button->setProperty("controlId", layout.id);
        // Buttons of a QDialog take Enter by default; these never do.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->installEventFilter(this);
        *layout.button = button;
    }
    m_update->setEnabled(false);
    m_update->setVisible(false);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);

    connect(m_install, &QPushButton::clicked, this, &CDlgServiceAgent::OnInstall);
    connect(m_uninstall, &QPushButton::clicked, this, &CDlgServiceAgent::OnUninstall);
    connect(m_start, &QPushButton::clicked, this, &CDlgServiceAgent::OnStart);
    connect(m_stop, &QPushButton::clicked, this, &CDlgServiceAgent::OnStop);
    connect(m_update, &QPushButton::clicked, this, &CDlgServiceAgent::OnUpdate);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CDlgServiceAgent::OnSelectionChange);
}

void CDlgServiceAgent::InitDialog() {
    setWindowTitle(windowTitle() + QString::fromUtf8(kCaptionLegend));
    {
        // The selection signal is already connected, so it is blocked while the list fills;
        // otherwise OnSelectionChange would run before the first Refresh.
        const QSignalBlocker blocker(m_list);
        for (int i = 0; i < kServiceWindowRowCount; ++i) {
            // An item starts as the bare key. It gets its state letter only when Refresh finds a
            // state different from the row's cachedState, so the initial value of that field
            // decides whether the first Refresh rewrites it.
            m_list->addItem(QString::fromUtf8(m_rows[i].key));
        }
        // Refresh returns early when nothing is selected, so a row must be selected before the
        // first call.
        m_list->setCurrentRow(0);
    }
    // Refreshing once directly gives the window its states and button settings without waiting for
    // the first timer tick.
    Refresh();
    m_timer = startTimer(kRefreshPeriodMs);
}

QPushButton* CDlgServiceAgent::Button(int id) const {
    switch (id) {
        case kIdInstall:
            return m_install;
        case kIdUninstall:
            return m_uninstall;
        case kIdStart:
            return m_start;
        case kIdStop:
            return m_stop;
        case kIdUpdate:
            return m_update;
        default:
            return nullptr;
    }
}

// Returns -1 when no row is selected; callers test for it before they index m_rows.
int CDlgServiceAgent::SelectedRow() const {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->row(selected.first());
}

void CDlgServiceAgent::Refresh() {
    // Replacing an item can move or clear the selection, so the row is remembered here and
    // selected again after the loop.
    const int selected = SelectedRow();
    if (selected < 0) {
        return;
    }
    // Programmatic changes of the list do not count as the user's selection
    // changes; the buttons are set once at the end.
    const QSignalBlocker blocker(m_list);
    for (int i = 0; i < kServiceWindowRowCount; ++i) {
        const ServiceState state = m_control.QueryServiceStateForWindow(m_rows[i].key);
        if (state == m_rows[i].cachedState) {
            continue;  // the item stays untouched
        }
        m_rows[i].cachedState = state;
        // takeItem gives up ownership of the item, so it is deleted here. Inserting the new one at
        // the same index keeps list rows and m_rows aligned.
        delete m_list->takeItem(i);
        m_list->insertItem(i, ServiceItemText(state, m_rows[i].key));
    }
    m_list->setCurrentRow(selected);
    SetButtonsForSelection();
}

// Works from cachedState without querying the service, so it is cheap enough for every selection
// change. The grouping matches the letters in the list: (X) enables Install, (S) enables Uninstall
// and Start, (R) enables Stop. With no selection the buttons keep their last setting.
void CDlgServiceAgent::SetButtonsForSelection() {
    const int selected = SelectedRow();
    if (selected < 0) {
        return;
    }
    const ServiceState state = m_rows[selected].cachedState;
    const bool running = state == kServiceStateRunning;
    const bool stopped = state == kServiceStateStopped || state == kServiceStatePausedOrPending;
    m_install->setEnabled(!running && !stopped);
    m_uninstall->setEnabled(stopped);
    m_start->setEnabled(stopped);
    m_stop->setEnabled(running);
}

void CDlgServiceAgent::OnInstall() {
    const int selected = SelectedRow();
    if (selected < 0) {
        return;
    }
    const ServiceWindowRow& row = m_rows[selected];
    // "%s\%s" of the working directory and the row's executable.
    const std::string path =
        platform::ToNativeSeparators(platform::JoinPath(m_workingDirectory, row.executable));
    const ServiceState result = m_control.Install(row.key, path.c_str(), row.displayName,
                                                  row.displayName, row.startType, true);
    if (const char* text = ServiceFailureMessage(ServiceOperation::Install, result)) {
        m_messageBox(this, QCoreApplication::applicationName(), QString::fromUtf8(text));
    }
    Refresh();
}

void CDlgServiceAgent::OnUninstall() {
    const int selected = SelectedRow();
    if (selected < 0) {
        return;
    }
    const ServiceState result = m_control.Uninstall(m_rows[selected].key);
    if (const char* text = ServiceFailureMessage(ServiceOperation::Uninstall, result)) {
        // The default message box runs its own event loop, so the timer can refresh the list while
        // the box is open; the operation itself is finished by then.
        m_messageBox(this, QCoreApplication::applicationName(), QString::fromUtf8(text));
    }
    Refresh();
}

void CDlgServiceAgent::OnStart() {
    const int selected = SelectedRow();
    if (selected < 0) {
        return;
    }
    // The row's key, not its list text, names the service, since the text carries the state
    // letter.
    const ServiceState result = m_control.Start(m_rows[selected].key);
    if (const char* text = ServiceFailureMessage(ServiceOperation::Start, result)) {
        m_messageBox(this, QCoreApplication::applicationName(), QString::fromUtf8(text));
    }
    Refresh();
}

void CDlgServiceAgent::OnStop() {
    const int selected = SelectedRow();
    if (selected < 0) {
        return;
    }
    // The result is used only to choose a message; Refresh then queries the state again, which
    // also switches the buttons if the service has stopped.
    const ServiceState result = m_control.Stop(m_rows[selected].key);
    if (const char* text = ServiceFailureMessage(ServiceOperation::Stop, result)) {
        m_messageBox(this, QCoreApplication::applicationName(), QString::fromUtf8(text));
    }
    Refresh();
}

void CDlgServiceAgent::OnUpdate() { Refresh(); }

void CDlgServiceAgent::OnSelectionChange() {
    const int selected = SelectedRow();
    if (selected >= 0) {
        // Remembered so that a cleared selection can be put back on the same row.
        m_lastSelected = selected;
    } else {
        // A click on the empty area of the list, or a Ctrl+click on the
        // selected row, clears the selection; a single-selection list box
        // always keeps one row, so the last one is selected again (without
        // the refresh, which needs a selection, would stop).
        const QSignalBlocker blocker(m_list);
        m_list->setCurrentRow(m_lastSelected);
        // Qt keeps the current item and the selected items apart, so the row is also marked as
        // selected explicitly.
        m_list->item(m_lastSelected)->setSelected(true);
    }
    // Needed in both cases, since the blocked signal will not bring another call for the restored
    // row.
    SetButtonsForSelection();
}

void CDlgServiceAgent::timerEvent(QTimerEvent* event) {
    // Timers with another id are left to the base class, which sees every timer event.
    if (event->timerId() == m_timer) {
        Refresh();
    }
    QDialog::timerEvent(event);
}

bool CDlgServiceAgent::eventFilter(QObject* watched, QEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        // Returning true ends the event here, so a focused button is not pressed by Enter and the
        // list does not act on the key.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Covers keys that reach the dialog itself. QDialog would otherwise click a default button on
// Enter and call reject() on Escape.
void CDlgServiceAgent::keyPressEvent(QKeyEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDlgServiceAgent::closeEvent(QCloseEvent* event) {
    // The close box ends the dialog (reject() is kept from Escape).
    event->accept();
    // QDialog's own close handling goes through reject(), which does nothing here, so the window
    // would stay open. Calling done directly hides it and sets the result.
    QDialog::done(QDialog::Rejected);
}

// Left empty so that nothing that calls reject(), such as Qt's Escape handling, can close the
// window.
void CDlgServiceAgent::reject() {}

// Left empty for the same reason: the base version would close the dialog with an accepted result.
void CDlgServiceAgent::accept() {}

}  // namespace zqm
