// The service window under Qt Test on the offscreen platform, with real
// services of the test service behind the local service manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "agent/window/CDlgServiceAgent.h"
#include "agent/window/ServiceMessages.h"
#include "platform/ServiceManager.h"
#include "tests/agent/FakeServiceClock.h"
#include "tests/platform/service/ServiceTestSupport.h"
#include "ui/DialogUnits.h"

namespace zqm {
namespace {

using test::ScratchFolder;
using testing::FakeServiceClock;
using testing::ScopedServiceDatabase;
using testing::TestServiceCommand;
using testing::WaitReported;
using testing::WaitUntil;

// The text the message table gives for a failed Install with result 4, kept here because the
// window test compares it as UTF-8 after toStdString.
const char* const kNotFound = "실행 파일을 찾을 수 없습니다";

// One call of the window's message box. MakeWindow's hook stores it here, so no modal box opens
// and waits for somebody to close it.
struct Message {
    QString title;
    QString text;
};

// Each test installs or runs services in m_db through m_manager, then makes a window that looks at
// the same services through m_control. The window writes the states it finds into m_rows, and its
// messages end up in m_messages, so a test can check the list, the table, the service database and
// the messages against each other. Windows are locals of the tests and go before the fixture
// members they use.
class ServiceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window changes the rows it is given, so each test works on its own copy; with the
        // shared table, the states one test left behind would be the starting states of the next.
        std::memcpy(m_rows, g_ServiceWindowRows, sizeof m_rows);  // every row starts at 2
        // Create, Start and the queries all go through this open manager. A fatal failure in SetUp
        // makes Google Test skip the test body.
        ASSERT_EQ(m_manager.Open(), platform::kErrorSuccess);
    }

    // Installs row i's key as the test service with the given options.
    void InstallTestService(int row, const std::string& options = "") {
        platform::ServiceConfig config;
        config.name = m_rows[row].key;
        config.displayName = m_rows[row].displayName;
        // The options become part of the service's command line and decide how the test service
        // behaves once started, such as "--paused -1" for a service that comes to report paused.
        config.binaryPath = TestServiceCommand(ZQM_TEST_SERVICE, options);
        // An ASSERT in a helper leaves only the helper. The calling test goes on with its next
        // line, so one failed Create can bring further failures after it.
        ASSERT_EQ(m_manager.Create(config), platform::kErrorSuccess);
    }
    // Installs and starts row's service, then waits until the database holds the state in
    // reported. A window made before that could still read an earlier state, so tests call this
    // ahead of MakeWindow.
    void RunTestService(int row, const std::string& options, std::uint32_t reported) {
        InstallTestService(row, options);
        ASSERT_EQ(m_manager.Start(m_rows[row].key), platform::kErrorSuccess);
        ASSERT_TRUE(WaitReported(m_db.Root(), m_rows[row].key, reported));
    }
    // The constructor already fills the list and looks up the states, so services that should show
    // at the start must exist before this call. The hook captures the fixture, which therefore has
    // to outlive the window.
    std::unique_ptr<CDlgServiceAgent> MakeWindow() {
        auto window = std::make_unique<CDlgServiceAgent>(m_control, m_work.Text(), m_rows);
        window->SetMessageBox([this](QWidget*, const QString& title, const QString& text) {
            m_messages.push_back({title, text});
        });
        return window;
    }
    // Row must be from 0 to 7: item returns null outside the list, and the null is not checked
    // here.
    static QString Text(const CDlgServiceAgent& w, int row) { return w.List()->item(row)->text(); }
    // Install, Uninstall, Start, Stop enabled, as "1010".
    static std::string Buttons(const CDlgServiceAgent& w) {
        // A stopped service gives "0110", for it can be uninstalled or started; a running one
        // gives "0001", and one that is not installed "1000". The Update button has no digit.
        std::string s;
        for (int id : {CDlgServiceAgent::kIdInstall, CDlgServiceAgent::kIdUninstall,
                       CDlgServiceAgent::kIdStart, CDlgServiceAgent::kIdStop}) {
            s += w.Button(id)->isEnabled() ? '1' : '0';
        }
        return s;
    }

    // Declared first, so the database is there before any other member is made and goes after all
    // of them.
    ScopedServiceDatabase m_db;
    ScratchFolder m_work{"work"};
    platform::ServiceManager m_manager;
    FakeServiceClock m_clock;
    // Holds the address of m_clock, which must stay declared above it.
    SServiceControl m_control{&m_clock};
    // Holds no usable values until SetUp copies the table in; afterwards the window keeps its
    // cachedState values here.
    ServiceWindowRow m_rows[kServiceWindowRowCount];
    std::vector<Message> m_messages;
};

TEST_F(ServiceWindowTest, DialogResourceLayoutCaptionAndHiddenUpdate) {
    auto w = MakeWindow();
    EXPECT_EQ(w->windowTitle().toStdString(),
              "ZQM Service Agent [(X)not install or disable, (S)stop, (R)running]");
    // The expected places are worked out from the window's own font, so the test holds for
    // whatever font the platform supplies.
    const DialogUnits du(w->font());
    EXPECT_GT(du.BaseX(), 0);
    EXPECT_EQ(w->size(), QSize(du.X(255), du.Y(120)));
    EXPECT_EQ(w->List()->geometry(), du.Rect(11, 15, 116, 91));
    EXPECT_EQ(w->Button(CDlgServiceAgent::kIdInstall)->geometry(), du.Rect(137, 19, 101, 12));
    EXPECT_EQ(w->Button(CDlgServiceAgent::kIdUninstall)->geometry(), du.Rect(137, 33, 101, 12));
    EXPECT_EQ(w->Button(CDlgServiceAgent::kIdStart)->geometry(), du.Rect(137, 54, 101, 12));
    EXPECT_EQ(w->Button(CDlgServiceAgent::kIdStop)->geometry(), du.Rect(137, 69, 101, 12));
    EXPECT_EQ(w->Button(CDlgServiceAgent::kIdUpdate)->geometry(), du.Rect(137, 89, 101, 11));
    EXPECT_EQ(w->Button(CDlgServiceAgent::kIdInstall)->text(), "Install");
    EXPECT_FALSE(w->Button(CDlgServiceAgent::kIdUpdate)->isEnabled());
    // The window is never shown here, so isVisible would be false for every button. isHidden is
    // true only for a child that was itself hidden.
    EXPECT_TRUE(w->Button(CDlgServiceAgent::kIdUpdate)->isHidden());
    // Relies on the button ids being consecutive from kIdInstall to kIdUpdate. A push button in a
    // dialog is autoDefault unless told otherwise, and Enter would then press it.
    for (int id = CDlgServiceAgent::kIdInstall; id <= CDlgServiceAgent::kIdUpdate; ++id) {
        EXPECT_FALSE(w->Button(id)->autoDefault()) << id;
    }
}

TEST_F(ServiceWindowTest, AtStartItemsChangeFromKeysToMarkedTexts) {
    InstallTestService(1);                                                    // zq_userLog: stopped
    RunTestService(2, "", platform::kServiceRunning);                         // zq_session: running
    RunTestService(3, "--paused -1", platform::kServicePaused);               // zq_login: paused
    RunTestService(4, "--start-pending -1", platform::kServiceStartPending);  // zq_gameLog
    auto w = MakeWindow();
    // An ASSERT, because Text would use a null item if rows were missing.
    ASSERT_EQ(w->List()->count(), 8);
    EXPECT_EQ(Text(*w, 0), "(X) ZQM_AgentClient");
    EXPECT_EQ(Text(*w, 1), "(S) zq_userLog");
    EXPECT_EQ(Text(*w, 2), "(R) zq_session");
    EXPECT_EQ(Text(*w, 3), "(S) zq_login");
    EXPECT_EQ(Text(*w, 4), "(R) zq_gameLog") << "start pending shows as running after its spin";
    EXPECT_EQ(Text(*w, 7), "(X) zq_gamewar");
    EXPECT_EQ(w->List()->currentRow(), 0);
    // Row 2 began at 2 and now holds 5, the state that ServiceItemText marks with (R).
    EXPECT_EQ(m_rows[2].cachedState, 5);
    EXPECT_EQ(g_ServiceWindowRows[2].cachedState, 2)
        << "the window worked on the table it was given";
}

TEST_F(ServiceWindowTest, WithoutAManagerTheKeysStayPlainAndOnlyInstallIsOn) {
    ScratchFolder folder;
    // A regular file stands where the path below needs a folder, so no service database can be
    // opened or made under it. The temporary stream closes at the end of this statement, which
    // leaves the file in place.
    std::ofstream(folder.Text() + "/file") << "x";
    const SServiceControl control(&m_clock, folder.Text() + "/file/scm");
    CDlgServiceAgent w(control, m_work.Text(), m_rows);
    for (int i = 0; i < kServiceWindowRowCount; ++i) {
        // The rows begin at 2, which ServiceItemText would show with (X). The bare key proves that
        // no mark was put on at all.
        EXPECT_EQ(Text(w, i).toStdString(), m_rows[i].key);
    }
    EXPECT_EQ(Buttons(w), "1000");
}

TEST_F(ServiceWindowTest, ButtonsFollowTheSelectedRowsCachedState) {
    InstallTestService(1);
    RunTestService(2, "", platform::kServiceRunning);
    RunTestService(3, "--paused -1", platform::kServicePaused);
    auto w = MakeWindow();
    // Row 0 comes a second time at the end, so Install is also seen to come back on after rows
    // that turned it off. A paused service gets the same buttons as a stopped one.
    const struct {
        int row;
        const char* buttons;
    } cases[] = {{0, "1000"}, {1, "0110"}, {2, "0001"}, {3, "0110"}, {0, "1000"}};
    for (const auto& c : cases) {
        // The buttons are read with no event loop run in between, so they have to be set before
        // this call returns.
        w->List()->setCurrentRow(c.row);  // the user's selection change
        EXPECT_EQ(Buttons(*w), c.buttons) << "row " << c.row;
        w->Refresh();
        EXPECT_EQ(Buttons(*w), c.buttons) << "row " << c.row << " after a refresh";
        EXPECT_EQ(w->List()->currentRow(), c.row) << "the selection survives a refresh";
    }
}

TEST_F(ServiceWindowTest, ClicksThatWouldClearTheSelectionKeepOneRowAndRefreshesGoOn) {
    auto w = MakeWindow();
    // Shown so that the list is laid out and the row positions used for the clicks are real.
    w->show();
    QListWidget* list = w->List();
    list->setCurrentRow(2);
    // An item view takes its mouse events through the viewport; clicks sent to the list itself
    // would not land on a row.
    QWidget* viewport = list->viewport();
    // A Ctrl+click on the selected row, and a click where no row is (when the
    // rows leave room below them), would leave the list without a selection.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->currentRow(), 2);
    const QPoint below(5, viewport->height() - 2);
    // An invalid index means that no row lies under the point. With a font so tall that the rows
    // fill the list, this half of the test is left out.
    if (!list->indexAt(below).isValid()) {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, below);
        EXPECT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->currentRow(), 2);
    }
    // The marks still follow the services.
    InstallTestService(5);
    w->Refresh();
    EXPECT_EQ(Text(*w, 5), "(S) zq_dbAgent");
    // Still the buttons of row 2, which is not installed. Had the selection moved to row 5, the
    // stopped service there would give "0110".
    EXPECT_EQ(Buttons(*w), "1000");
}

TEST_F(ServiceWindowTest, RefreshReplacesOnlyTheItemsWhoseStateChanged) {
    InstallTestService(1);
    auto w = MakeWindow();
    // The pointers serve as identities: an item that was replaced has another address. They are
    // only compared, since a replaced item may already be deleted.
    std::vector<QListWidgetItem*> before;
    for (int i = 0; i < 8; ++i) {
        before.push_back(w->List()->item(i));
    }
    w->Refresh();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(w->List()->item(i), before[i]) << "unchanged row " << i << " keeps its item";
    }
    ASSERT_EQ(m_manager.Start("zq_userLog"), platform::kErrorSuccess);
    ASSERT_TRUE(WaitReported(m_db.Root(), "zq_userLog", platform::kServiceRunning));
    w->Refresh();
    EXPECT_EQ(Text(*w, 1), "(R) zq_userLog");
    for (int i = 0; i < 8; ++i) {
        // Row 1 went from stopped to running, so its item may be a new one; the other seven must
        // be the same objects as before.
        if (i != 1) {
            EXPECT_EQ(w->List()->item(i), before[i]) << i;
        }
    }
}

TEST_F(ServiceWindowTest, FailedInstallShowsTheMessageAndCreatesNothing) {
    auto w = MakeWindow();
    w->List()->setCurrentRow(6);  // zq_game, no bin folder below the working directory
    QTest::mouseClick(w->Button(CDlgServiceAgent::kIdInstall), Qt::LeftButton);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text.toStdString(), kNotFound);
    // The name that main gives the application.
    EXPECT_EQ(m_messages[0].title, "ZQ_MClient");
    EXPECT_EQ(m_manager.OpenService("zq_game"), platform::kErrorServiceDoesNotExist);
    EXPECT_EQ(Text(*w, 6), "(X) zq_game");
}

TEST_F(ServiceWindowTest, InstallThenStartAndStopThroughTheButtons) {
    // The folder is "Bin" on disk while the table says "bin": found without regard to case.
    std::filesystem::create_directories(m_work.Text() + "/Bin");
    std::filesystem::copy_file(ZQM_TEST_SERVICE, m_work.Text() + "/Bin/zq_game.exe");
    auto w = MakeWindow();
    w->List()->setCurrentRow(6);
    EXPECT_EQ(Buttons(*w), "1000");
    QTest::mouseClick(w->Button(CDlgServiceAgent::kIdInstall), Qt::LeftButton);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Text(*w, 6), "(S) zq_game");
    EXPECT_EQ(Buttons(*w), "0110");
    platform::ServiceConfig config;
    ASSERT_EQ(m_manager.QueryConfig("zq_game", &config), platform::kErrorSuccess);
    // The path is stored with the table's "bin" although the folder on disk is "Bin", so starting
    // the service also has to find the file without regard to case.
    EXPECT_EQ(config.binaryPath, m_work.Text() + "/bin/zq_game.exe");
    EXPECT_EQ(config.displayName, "Tavrin Game Server");
    EXPECT_EQ(config.description, "Tavrin Game Server");
    EXPECT_EQ(config.startType, 3);

    QTest::mouseClick(w->Button(CDlgServiceAgent::kIdStart), Qt::LeftButton);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Text(*w, 6), "(R) zq_game");
    EXPECT_EQ(Buttons(*w), "0001");

    // The (R) mark is not enough to go on, since a service that is still start pending shows it
    // too. Stop is clicked only once the service itself reports running.
    ASSERT_TRUE(WaitReported(m_db.Root(), "zq_game", platform::kServiceRunning));
    QTest::mouseClick(w->Button(CDlgServiceAgent::kIdStop), Qt::LeftButton);
    // The service may still be stopping when the click returns, so the list is refreshed by hand
    // until the stopped mark appears.
    ASSERT_TRUE(WaitUntil([&] {
        w->Refresh();
        return Text(*w, 6) == "(S) zq_game";
    }));
    QTest::mouseClick(w->Button(CDlgServiceAgent::kIdUninstall), Qt::LeftButton);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Text(*w, 6), "(X) zq_game");
    EXPECT_EQ(m_manager.OpenService("zq_game"), platform::kErrorServiceDoesNotExist);
}

TEST_F(ServiceWindowTest, TheTimerRefreshesOnceASecond) {
    InstallTestService(5);
    auto w = MakeWindow();
    EXPECT_EQ(Text(*w, 5), "(S) zq_dbAgent");
    ASSERT_EQ(m_manager.Start("zq_dbAgent"), platform::kErrorSuccess);
    ASSERT_TRUE(WaitReported(m_db.Root(), "zq_dbAgent", platform::kServiceRunning));
    // Nothing calls Refresh here. qWaitFor runs the event loop, which lets the window's timer
    // fire, and three seconds leave room for more than one tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Text(*w, 5) == "(R) zq_dbAgent"; }, 3000));
}

TEST_F(ServiceWindowTest, EnterAndEscapeDoNothing) {
    std::filesystem::create_directories(m_work.Text() + "/bin");
    // With the program in place, an Install set off by Enter would succeed and create the service,
    // so the check for zq_game below would catch it.
    std::filesystem::copy_file(ZQM_TEST_SERVICE, m_work.Text() + "/bin/zq_game.exe");
    auto w = MakeWindow();
    w->List()->setCurrentRow(6);
    // Unlike exec, open returns at once, so the test can send keys while the dialog is up.
    w->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QPushButton* install = w->Button(CDlgServiceAgent::kIdInstall);
    install->setFocus();
    // The keys go to the focused button, the list and the dialog itself, since each may handle a
    // key or pass it on to its parent.
    for (QWidget* target : {static_cast<QWidget*>(install), static_cast<QWidget*>(w->List()),
                            static_cast<QWidget*>(w.get())}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    QMetaObject::invokeMethod(w.get(), "reject");  // Escape's way into a dialog
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    // A rejected dialog also has the result 0, so this rules out only an accept; the visible
    // window above is what shows that reject did nothing.
    EXPECT_EQ(w->result(), 0);
    EXPECT_EQ(m_manager.OpenService("zq_game"), platform::kErrorServiceDoesNotExist)
        << "Install was not pressed";
    EXPECT_TRUE(m_messages.empty());
    // The close box still closes it.
    w->close();
    // QDialog's own closeEvent calls reject and ignores the close if the dialog is still visible.
    // As reject leaves this window open, closing needs a way of its own.
    EXPECT_FALSE(w->isVisible());
}

TEST(ServiceMessagesTest, EachFailureHasItsText) {
    // The result has the same type as a row's state, but here 0 is success and has no text.
    // Install has one text for both 1 and 3, while Uninstall and Start tell 3 apart as a service
    // that was not found.
    const struct {
        ServiceOperation op;
        ServiceState result;
        const char* text;
    } cases[] = {
        {ServiceOperation::Install, 0, nullptr},
        {ServiceOperation::Install, 2, "서비스 관리자에 연결할 수 없습니다"},
        {ServiceOperation::Install, 4, "실행 파일을 찾을 수 없습니다"},
        {ServiceOperation::Install, 1, "설치할 수 없습니다"},
        {ServiceOperation::Install, 3, "설치할 수 없습니다"},
        {ServiceOperation::Uninstall, 2, "서비스 관리자에 연결할 수 없습니다"},
        {ServiceOperation::Uninstall, 3, "서비스를 찾을 수 없습니다"},
        {ServiceOperation::Uninstall, 1, "삭제할 수 없습니다"},
        {ServiceOperation::Start, 3, "서비스를 찾을 수 없습니다"},
        {ServiceOperation::Start, 1, "시작 할 수 없습니다"},
        {ServiceOperation::Stop, 2, "서비스 관리자에 연결할 수 없습니다"},
        {ServiceOperation::Stop, 1, "종료 할 수 없습니다"},
    };
    for (const auto& c : cases) {
        const char* text = ServiceFailureMessage(c.op, c.result);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST(ServiceItemTextTest, MarksByState) {
    EXPECT_EQ(ServiceItemText(5, "zq_game"), "(R) zq_game");
    EXPECT_EQ(ServiceItemText(6, "zq_game"), "(S) zq_game");
    EXPECT_EQ(ServiceItemText(7, "zq_game"), "(S) zq_game");
    // States 1 to 3 share the (X) mark, so a list text alone does not tell which of them a row
    // has.
    for (ServiceState s : {1, 2, 3}) {
        EXPECT_EQ(ServiceItemText(s, "zq_game"), "(X) zq_game");
    }
}

}  // namespace
}  // namespace zqm

// The application object lives on main's stack, so it is gone before the
// program's static objects (Qt's among them) are destroyed.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Has to come before the QApplication, whose constructor picks the platform; it also replaces
    // a value inherited from the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZQ_MClient"));
    return RUN_ALL_TESTS();
}
