// ZQMServer_Patch: the server patcher. Applies patch packages (zip archives
// described by the patch-info configuration) to the server folder it runs
// in: its own files, files into target folders, SQL schema and data scripts.
#ifdef ZQM_PATCHER_WINDOW
#include <QApplication>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cli/CommandLine.h"
#include "common/fs/UpdateConvention.h"
#include "patcher/app/HeadlessRun.h"
#include "patcher/app/PatcherStartup.h"
#include "patcher/base/BaseFolder.h"
#include "patcher/log/PatchLog.h"
#ifdef ZQM_PATCHER_WINDOW
#include "patcher/window/CPatchDlg.h"
#include "ui/DisplayCheck.h"
#endif

namespace {

const char kHelp[] =
    "Usage: ZQMServer_Patch [PACKAGE.zip...] serverpatch\n"
    "       ZQMServer_Patch --headless PACKAGE.zip... serverpatch\n"
    "       ZQMServer_Patch --help | --version\n"
    "\n"
    "Applies patch packages to the server folder that is the current directory:\n"
    "the patcher's own files, the files that Config/ZQMServer_Patch_PatchInfo_Config.ini\n"
    "(and a package's PatchInfo_Config_Self.ini) lists, then the package's SQL\n"
    "schema and data scripts against the databases of the encrypted list\n"
    "Config/__temp_ServerPatch_DBList.ini. Each package is logged to\n"
    "LogPatch/Log/<package>.log, and LogPatch/__history_ZQMServer_Patch.ini gets one\n"
    "line per finished package.\n"
    "\n"
    "The command line must end with the word \"serverpatch\" (or \"serverpatchrestart\",\n"
    "which the patcher itself uses after replacing its own program: the run then\n"
    "starts at once); otherwise the patcher ends without doing anything. Only one\n"
    "patcher runs at a time: a second one waits up to 10 seconds, then ends.\n"
    "\n"
    "Without --headless the patcher window opens with the packages listed (more can\n"
    "be dropped on it) and a run starts with \"Update Start\".\n"
    "\n"
    "--headless (first argument): no window and no display needed. The packages of\n"
    "the command line are applied at once, every log line is printed to standard\n"
    "output, and a restart after the patcher's own program was replaced is followed\n"
    "headless too. Exit status: 0 when every package succeeded; 1 when any failed\n"
    "or a named path is no readable zip archive; 2 without the closing keyword; 3\n"
    "when another patcher kept running for 10 seconds. Without the keyword, and while\n"
    "it waits for another patcher, it says so in a line on standard error.\n"
    "\n"
    "The window mode needs a display; without one it says so and ends with status 1.\n"
    "\n"
    "Settings (environment):\n"
    "  ZQM_DBLIST_KEY               the private key of the database list\n"
    "                               (default Config/ZQMServer_Patch_DBList.key)\n"
    "  ZQM_PATCH_MEMORY_ITEM_LIMIT  largest item read into memory (SQL scripts,\n"
    "                               configuration), bytes or with K/M/G (default 64M)\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc > 1 && zqm::IsVersionArgument(argv[1])) return zqm::PrintVersion("ZQMServer_Patch");
#ifndef _WIN32
    // Local times are read for every item of a package and every log line;
    // with TZ unset the C library looks at /etc/localtime each time.
    setenv("TZ", ":/etc/localtime", 0);
#endif
    zqm::InitBaseFolderFromCurrentDirectory();
    const bool headless = argc > 1 && std::strcmp(argv[1], zqm::kHeadlessOption) == 0;
    const zqm::StartKeyword keyword = zqm::EndKeyword(zqm::CommandLineFromArgs(argc, argv));
    if (keyword == zqm::StartKeyword::None) {
        if (!headless) return 0;
        std::fputs(
            "ZQMServer_Patch: the command line does not end with the word \"serverpatch\"; "
            "nothing done (try ZQMServer_Patch --help)\n",
            stderr);
        return 2;
    }
#ifdef ZQM_PATCHER_WINDOW
    // The window is checked for before the wait and the sweep: without a
    // display nothing is done.
    if (!headless &&
        !zqm::CheckDisplay("ZQMServer_Patch", "run it on a desktop, or use --headless")) {
        return 1;
    }
#else
    if (!headless) {
        std::fputs("ZQMServer_Patch: this build has no window; give --headless first\n", stderr);
        return 2;
    }
#endif

    zqm::GlobalMutexHolder instance;
    const auto waiting = [headless] {
        if (!headless) return;
        std::fprintf(stderr,
                     "ZQMServer_Patch: another patcher is running; waiting up to %u s for it "
                     "to end\n",
                     static_cast<unsigned>(zqm::kSingleInstanceWaitMs / 1000));
        std::fflush(stderr);
    };
    if (!zqm::AcquireSingleInstance(instance, zqm::SystemInstanceClock(), waiting)) {
        if (!headless) return 0;
        std::fputs("ZQMServer_Patch: another patcher is still running; nothing done\n", stderr);
        return 3;
    }
    zqm::OpenHistoryLog();
    zqm::SweepUpdateLeftovers();
    const std::vector<std::string> tokens = zqm::CommandTokens(argc, argv);
    if (headless) return zqm::RunHeadless(tokens, instance);

#ifdef ZQM_PATCHER_WINDOW
    // Qt sees no package names: they are the patcher's, not its options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    zqm::CPatchDlg dialog(tokens, keyword == zqm::StartKeyword::Restart);
    dialog.exec();
#endif
    return 0;
}
