// zqm-window-shot: renders the service window with real service states into
// a PNG (offscreen, QWidget::grab), for the documentation.
//   zqm-window-shot OUTPUT.png TEST_SERVICE
// The services run the given test service program in a private service
// database that is removed afterwards. The window's caption is drawn above
// the grabbed client area, since an offscreen window has no frame.
#include <stdlib.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/catalogue/ServiceWindowRow.h"
#include "agent/control/SServiceControl.h"
#include "agent/window/CDlgServiceAgent.h"
#include "common/cli/CommandLine.h"
#include "common/text/AsciiCase.h"
#include "platform/ServiceManager.h"
#include "ui/FramedWindowShot.h"

namespace {

using namespace zqm;

// Row -> options of the test service ("" running, "-" installed but
// stopped, nullptr not installed).
const char* const kRowSetup[kServiceWindowRowCount] = {
    "",             // ZQM_AgentClient: running
    "-",            // zq_userLog: stopped
    "",             // zq_session: running
    "--paused -1",  // zq_login: paused
    "",             // zq_gameLog: running
    "-",            // zq_dbAgent: stopped
    "",             // zq_game: running
    nullptr,        // zq_gamewar: not installed
};

bool Reported(const std::string& root, const char* name) {
    const std::string key = LowercaseAscii(name);
    return std::filesystem::exists(root + "/services/" + key + "/status");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && zqm::IsVersionArgument(argv[1])) return zqm::PrintVersion("zqm-window-shot");
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: zqm-window-shot OUTPUT.png TEST_SERVICE\n");
        return 0;
    }
    if (argc != 3)
        return zqm::PrintUsageError("zqm-window-shot", "takes OUTPUT.png and TEST_SERVICE");
    const std::string output = argv[1];
    const std::string service = argv[2];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZQ_MClient"));

    char folder[] = "/tmp/zqm-shot-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("zqm-window-shot: mkdtemp");
        return 1;
    }
    const std::string root = std::string(folder) + "/scm";
    platform::ServiceManager manager(root);
    int rc = 0;
    if (manager.Open() != platform::kErrorSuccess) {
        std::fprintf(stderr, "zqm-window-shot: cannot open the service database %s\n",
                     root.c_str());
        return 1;
    }
    for (int i = 0; i < kServiceWindowRowCount; ++i) {
        if (kRowSetup[i] == nullptr) {
            continue;
        }
        platform::ServiceConfig config;
        config.name = g_ServiceWindowRows[i].key;
        config.displayName = g_ServiceWindowRows[i].displayName;
        config.binaryPath = "\"" + service + "\" " +
                            (kRowSetup[i][0] == '-' && kRowSetup[i][1] == '\0' ? "" : kRowSetup[i]);
        manager.Create(config);
        if (std::strcmp(kRowSetup[i], "-") != 0 &&
            manager.Start(config.name) != platform::kErrorSuccess) {
            std::fprintf(stderr, "zqm-window-shot: cannot start %s with %s\n", config.name.c_str(),
                         service.c_str());
            rc = 1;
        }
    }
    for (int round = 0; rc == 0 && round < 2500; ++round) {
        bool all = true;
        for (int i = 0; i < kServiceWindowRowCount; ++i) {
            if (kRowSetup[i] != nullptr && std::strcmp(kRowSetup[i], "-") != 0) {
                all = all && Reported(root, g_ServiceWindowRows[i].key);
            }
        }
        if (all) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    if (rc == 0) {
        const SServiceControl control(nullptr, root);
        CDlgServiceAgent window(control, "/srv/tavrin", g_ServiceWindowRows);
        window.List()->setCurrentRow(6);
        window.show();
        QApplication::processEvents();
        const QImage image = zqm::FramedWindowShot(window);
        if (!image.save(QString::fromStdString(output), "PNG")) {
            std::fprintf(stderr, "zqm-window-shot: cannot write %s\n", output.c_str());
            rc = 1;
        } else {
            std::printf("zqm-window-shot: wrote %s (%dx%d)\n", output.c_str(), image.width(),
                        image.height());
        }
    }

    std::vector<std::string> names;
    manager.List(&names);
    for (const std::string& name : names) {
        platform::ServiceStatus status;
        manager.Stop(name, &status);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return rc;
}
