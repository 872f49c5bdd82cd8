// zqm-patch-window-shot: renders the patcher window after a real run into a
// PNG (offscreen, QWidget::grab), for the documentation.
//   zqm-patch-window-shot OUTPUT.png
// A scratch server folder gets a patch-info configuration and three
// packages: two that apply, one whose target cannot be replaced; a text file
// is dropped on the window too. The folder is removed afterwards. The
// caption is drawn above the grabbed client area, since an offscreen window
// has no frame.

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/cli/CommandLine.h"
#include "patcher/base/BaseFolder.h"
#include "patcher/log/PatchLog.h"
#include "patcher/window/CPatchDlg.h"
#include "ui/FramedWindowShot.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool Zip(const fs::path& source, const fs::path& package) {
    const std::string command =
        "cd '" + source.string() + "' && zip -q -r -D '" + package.string() + "' .";
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && zqm::IsVersionArgument(argv[1]))
        return zqm::PrintVersion("zqm-patch-window-shot");
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(
            "Usage: zqm-patch-window-shot OUTPUT.png\n"
            "Renders the patcher window after a run over demo packages (offscreen).\n",
            stdout);
        return 0;
    }
    if (argc != 2) return zqm::PrintUsageError("zqm-patch-window-shot", "takes one OUTPUT.png");
    const std::string output = argv[1];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const fs::path scratch =
        fs::temp_directory_path() /
        ("zqm-patch-shot-" + std::to_string(QCoreApplication::applicationPid()));
    const fs::path server = scratch / "srv/tavrin";
    const fs::path patches = scratch / "patches";
    Write(server / "Config/ZQMServer_Patch_PatchInfo_Config.ini",
          "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> zq_*.exe;*.dll\n");
    Write(patches / "src1/zq_game.exe", "game 1\n");
    Write(patches / "src1/ExtServer.dll", "ext 1\n");
    Write(patches / "src2/zq_login.exe", "login 2\n");
    Write(patches / "src3/zq_session.exe", "session 3\n");
    Write(patches / "src3/notes.txt", "not listed\n");
    Write(patches / "readme.txt", "not a package\n");
    // A folder where zq_session.exe and its park file would go: the third
    // package fails, as a locked file would make it.
    fs::create_directories(server / "bin/zq_session.exe/x");
    fs::create_directories(server / "bin/zq_session.exe.updaterenamebak/x");
    bool ok = Zip(patches / "src1", patches / "p0101.zip") &&
              Zip(patches / "src2", patches / "p0102.zip") &&
              Zip(patches / "src3", patches / "p0103.zip");
    int rc = ok ? 0 : 1;
    if (!ok) std::fprintf(stderr, "zqm-patch-window-shot: cannot make the packages (zip)\n");

    if (rc == 0) {
        fs::current_path(server);
        zqm::SetBaseFolder(server.string());
        zqm::OpenHistoryLog();
        zqm::CPatchDlg window({(patches / "p0102.zip").string(), (patches / "p0101.zip").string(),
                               (patches / "p0103.zip").string(), "serverpatch"},
                              false);
        window.OnDropFiles({QString::fromStdString((patches / "readme.txt").string())});
        window.show();
        QApplication::processEvents();
        window.OnUpdateStart();
        QApplication::processEvents();
        const QImage image = zqm::FramedWindowShot(window);
        if (!image.save(QString::fromStdString(output), "PNG")) {
            std::fprintf(stderr, "zqm-patch-window-shot: cannot write %s\n", output.c_str());
            rc = 1;
        } else {
            std::printf("zqm-patch-window-shot: wrote %s (%dx%d)\n", output.c_str(), image.width(),
                        image.height());
        }
        zqm::CloseHistoryLog();
    }
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(scratch, ec);
    return rc;
}
