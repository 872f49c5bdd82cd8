// The patcher window under Qt Test on the offscreen platform, in a
// temporary server folder with real zip packages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "patcher/base/BaseFolder.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/log/PatchLog.h"
#include "patcher/window/CPatchDlg.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "ui/DialogUnits.h"

namespace fs = std::filesystem;
using zqm::CPatchDlg;
using zqm::test::ReadFile;
using zqm::test::WriteFile;
using zqm::test::WriteZip;

namespace {

zqm::test::ZipEntry Item(const std::string& name, const std::string& data) {
    zqm::test::ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Skipping empty parts makes an empty pane an empty list instead of a list with one empty string.
QStringList PaneLines(const CPatchDlg& dlg) {
    return dlg.LogPane()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::vector<std::string> Listed(const CPatchDlg& dlg) {
    std::vector<std::string> out;
    for (int i = 0; i < dlg.List()->count(); ++i)
        out.push_back(dlg.List()->item(i)->text().toStdString());
    return out;
}

// Points the process-wide base folder at a scratch server whose configuration copies *.dll files
// into bin. A file appearing in bin therefore shows that a run took place, and its absence that
// none did.
class PatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_server / "Config");
        WriteFile(m_server / "Config/ZQMServer_Patch_PatchInfo_Config.ini",
                  "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
        zqm::SetBaseFolder(m_server.string());
        zqm::ResetPatchInfoConfig();
        zqm::OpenHistoryLog();
    }
    // Runs before the members are destroyed, so both logs are closed while the scratch folder
    // still exists. The base folder goes back to the current directory for whatever runs next in
    // the process.
    void TearDown() override {
        zqm::ClosePatchLog();
        zqm::CloseHistoryLog();
        zqm::ResetPatchInfoConfig();
        zqm::SetBaseFolder(".");
    }
    std::string Package(const std::string& name) {
        const fs::path path = m_dir / name;
        // Package("a.zip") holds one entry, a.zip.dll, whose content is "a.zip"; a run copies it
        // to bin/a.zip.dll, so the content tells which package it came from.
        EXPECT_TRUE(WriteZip(path, {Item(name + ".dll", name)}));
        return path.string();
    }

    zqm::test::ScratchFolder m_dir{"patchwindow"};
    // Built from m_dir, which must stay declared before it, since members are initialized in
    // declaration order.
    fs::path m_server = m_dir / "server";
};

TEST_F(PatchWindowTest, DialogLayoutFromItsTemplate) {
    CPatchDlg dlg({}, false);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ZQMServer_Patch"));
    // Dialog units scale with the font, so the expected pixels are computed from the dialog's own
    // font instead of being fixed numbers.
    const zqm::DialogUnits du(dlg.font());
    EXPECT_EQ(dlg.size(), QSize(du.X(571), du.Y(362)));
    EXPECT_EQ(dlg.List()->geometry(), du.Rect(8, 13, 553, 91));
    EXPECT_EQ(dlg.LogPane()->geometry(), du.Rect(8, 146, 553, 170));
    EXPECT_EQ(dlg.Button(CPatchDlg::kIdUpdateStart)->geometry(), du.Rect(446, 330, 99, 23));
    EXPECT_EQ(dlg.Button(CPatchDlg::kIdRemoveFile)->geometry(), du.Rect(481, 111, 55, 14));
    EXPECT_FALSE(dlg.Button(CPatchDlg::kIdAddFile)->isEnabled());
    EXPECT_TRUE(dlg.Button(CPatchDlg::kIdOk)->isHidden());
    EXPECT_TRUE(dlg.Button(CPatchDlg::kIdCancel)->isHidden());
    EXPECT_TRUE(dlg.LogPane()->isReadOnly());
    // Must hold before the action is indexed below.
    ASSERT_EQ(dlg.actions().size(), 1);
    EXPECT_EQ(dlg.actions()[0]->text(), QStringLiteral("&About ZQM_ServerPatch..."));
}

TEST_F(PatchWindowTest, CommandLinePackagesAreListedSortedAndKeywordsSkipped) {
    const std::string p2 = Package("p2.zip");
    const std::string p1 = Package("p1.zip");
    WriteFile(m_dir / "notes.txt", "text");
    const std::string notes = (m_dir / "notes.txt").string();
    // The packages are passed in reverse order to show the sorting. The keyword is dropped
    // silently in either case, while the text file is refused with a line in the pane.
    CPatchDlg dlg({p2, "SERVERPATCH", notes, p1, "serverpatch"}, false);
    EXPECT_EQ(Listed(dlg), (std::vector<std::string>{p1, p2}));
    EXPECT_EQ(PaneLines(dlg), QStringList{QString::fromStdString(
                                  "error OnCmdline::enable only zip file(not zip) " + notes)});
    EXPECT_FALSE(fs::exists(m_server / "LogPatch/Log")) << "no run without Update Start";
}

TEST_F(PatchWindowTest, DroppedFilesAreReportedWithThePaneTexts) {
    CPatchDlg dlg({}, false);
    const std::string zip = Package("p.zip");
    WriteFile(m_dir / "notes.txt", "text");
    const QString notes = QString::fromStdString((m_dir / "notes.txt").string());
    const QString folder = QString::fromStdString(m_dir.Path().string());

    // A real drop event, as the window system delivers it.
    QMimeData data;
    // One drop carries a text file, a folder and a package: the two refusals must not keep the
    // package from being listed.
    data.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(folder),
                  QUrl::fromLocalFile(QString::fromStdString(zip))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the events and their data can live on the stack.
    QApplication::sendEvent(&dlg, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &drop);
    // The same package a second time, handed straight to the handler: it is reported and not
    // listed twice.
    dlg.OnDropFiles({QString::fromStdString(zip)});

    EXPECT_EQ(Listed(dlg), (std::vector<std::string>{zip}));
    EXPECT_EQ(
        PaneLines(dlg),
        (QStringList{QStringLiteral("error OnDropFiles::enable only zip file(not zip) ") + notes,
                     QStringLiteral("error OnDropFiles::enable only zip file(dir)"),
                     QStringLiteral("error OnDropFiles::already have on list")}));
}

TEST_F(PatchWindowTest, RemoveFileKeepsThePositionOrTakesTheLast) {
    CPatchDlg dlg({Package("a.zip"), Package("b.zip"), Package("c.zip")}, false);
    QPushButton* remove = dlg.Button(CPatchDlg::kIdRemoveFile);
    dlg.List()->clearSelection();
    // Clearing the selection alone can leave a current row, so that is cleared too.
    dlg.List()->setCurrentRow(-1);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(dlg.List()->count(), 3) << "nothing selected: nothing removed";

    // With a, b and c listed, removing row 1 moves c up into row 1, which stays current; removing
    // c then leaves a at row 0.
    dlg.List()->setCurrentRow(1);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(dlg.List()->count(), 2);
    EXPECT_EQ(dlg.List()->currentRow(), 1);
    EXPECT_TRUE(dlg.List()->currentItem()->text().endsWith(QStringLiteral("c.zip")));

    QTest::mouseClick(remove, Qt::LeftButton);  // the last one: the new last is selected
    ASSERT_EQ(dlg.List()->count(), 1);
    EXPECT_EQ(dlg.List()->currentRow(), 0);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(dlg.List()->count(), 0);
    // The package list behind the widget must shrink along with the visible rows.
    EXPECT_EQ(dlg.Packages().Count(), 0);
}

TEST_F(PatchWindowTest, EnterAndEscapeNeitherCloseNorStart) {
    // In a Qt dialog Escape normally rejects and Enter presses the default button, so both keys
    // are tried with the focus on the window, on the list and on the start button itself.
    CPatchDlg dlg({Package("a.zip")}, false);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    for (QWidget* target : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(dlg.List()),
                            static_cast<QWidget*>(dlg.Button(CPatchDlg::kIdUpdateStart))}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    EXPECT_TRUE(dlg.isVisible());
    // The window staying open is not enough: a missing copy in bin shows that no key started a
    // run.
    EXPECT_FALSE(fs::exists(m_server / "bin/a.zip.dll"));
    dlg.close();
    EXPECT_FALSE(dlg.isVisible()) << "the close box closes it";
}

TEST_F(PatchWindowTest, UpdateStartRunsThePackagesAndShowsTheLastLine) {
    const std::string a = Package("a.zip");
    const std::string b = Package("b.zip");
    // Four packages: more lines than the pane shows at once.
    CPatchDlg dlg({b, a, Package("c.zip"), Package("d.zip")}, false);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(dlg.Button(CPatchDlg::kIdUpdateStart), Qt::LeftButton);
    // Lets pending layout and scroll events run before the scroll bar is examined.
    QApplication::processEvents();

    EXPECT_EQ(ReadFile(m_server / "bin/a.zip.dll"), "a.zip");
    EXPECT_EQ(ReadFile(m_server / "bin/b.zip.dll"), "b.zip");
    const QStringList lines = PaneLines(dlg);
    EXPECT_EQ(lines.count(QStringLiteral("<result = patch success all>")), 4);
    // Package a comes first although b was passed first, because the run follows the sorted list.
    EXPECT_EQ(lines.first(), QString::fromStdString("<begin Patch::zip file process> " + a));
    EXPECT_EQ(dlg.List()->currentRow(), 3) << "the package run last stays selected";
    EXPECT_TRUE(dlg.Button(CPatchDlg::kIdUpdateStart)->isEnabled());
    QScrollBar* bar = dlg.LogPane()->verticalScrollBar();
    // Without this check the next one could pass trivially, with 0 equal to 0, when all lines fit
    // in the pane.
    EXPECT_GT(bar->maximum(), 0) << lines.size() << " lines, pane " << dlg.LogPane()->height()
                                 << " px, line " << dlg.LogPane()->fontMetrics().height();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(PatchWindowTest, RestartModeRunsAtOnce) {
    // The second argument turns on the restart mode, which needs no click on the start button.
    CPatchDlg dlg({Package("a.zip"), "serverpatchrestart"}, true);
    EXPECT_FALSE(fs::exists(m_server / "bin/a.zip.dll")) << "the run starts from the timer";
    // Keeps the event loop turning until the file appears, for at most 10 seconds; a plain sleep
    // would never let the timer fire.
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(m_server / "bin/a.zip.dll"), 10000);
    EXPECT_TRUE(PaneLines(dlg).contains(QStringLiteral("<result = patch success all>")));
}

TEST_F(PatchWindowTest, NewPatcherProgramClosesTheWindowAndStartsTheRestart) {
    const fs::path path = m_dir / "self.zip";
    ASSERT_TRUE(WriteZip(path, {Item("ZQMServer_Patch.exe", "new"), Item("x.dll", "x")}));
    CPatchDlg dlg({path.string()}, false);
    std::vector<std::vector<std::string>> started;
    // Takes the place of the real program start: it records the arguments and reports success, so
    // no process is launched.
    dlg.SetProgramStarter([&](const std::vector<std::string>& args) {
        started.push_back(args);
        return true;
    });
    dlg.show();
    QTest::mouseClick(dlg.Button(CPatchDlg::kIdUpdateStart), Qt::LeftButton);
    EXPECT_TRUE(dlg.RestartRequested());
    EXPECT_FALSE(dlg.isVisible()) << "the window closes once the new patcher started";
    ASSERT_EQ(started.size(), 1u);
    // The new program gets its own path in the server folder, the package to go on with, and the
    // keyword for the restart mode.
    EXPECT_EQ(started[0], (std::vector<std::string>{(m_server / "ZQMServer_Patch.exe").string(),
                                                    path.string(), "serverpatchrestart"}));
    // After the handover the button stays disabled, so this window cannot start a second run
    // beside the new program.
    EXPECT_FALSE(dlg.Button(CPatchDlg::kIdUpdateStart)->isEnabled());
}

TEST_F(PatchWindowTest, NewPatcherThatCannotStartLeavesTheWindowToFinishTheRun) {
    const fs::path path = m_dir / "self.zip";
    ASSERT_TRUE(WriteZip(path, {Item("ZQMServer_Patch.exe", "new"), Item("x.dll", "x")}));
    CPatchDlg dlg({path.string()}, false);
    dlg.SetProgramStarter([](const std::vector<std::string>&) {
        // The reason in the logged line comes from errno, so it is set just before failing;
        // ENOEXEC reads as "Exec format error".
        errno = ENOEXEC;
        return false;
    });
    dlg.show();
    QTest::mouseClick(dlg.Button(CPatchDlg::kIdUpdateStart), Qt::LeftButton);
    EXPECT_FALSE(dlg.RestartRequested());
    EXPECT_TRUE(dlg.isVisible());
    const QStringList lines = PaneLines(dlg);
    EXPECT_TRUE(lines.contains(QString::fromStdString(
        "<error> patch::PatchSelf restart app: cannot start " +
        (m_server / "ZQMServer_Patch.exe").string() + " (Exec format error)")))
        << lines.join('\n').toStdString();
    // The failed start counts as one error but does not end the run: x.dll is still copied, and
    // the button is enabled again afterwards.
    EXPECT_TRUE(lines.contains(QStringLiteral("<result = patch failed errorcount=1>")));
    EXPECT_TRUE(fs::exists(m_server / "bin/x.dll"));
    EXPECT_TRUE(dlg.Button(CPatchDlg::kIdUpdateStart)->isEnabled());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that; with "offscreen" the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any widget is created, and so before the tests run.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
