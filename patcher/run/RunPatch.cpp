#include "patcher/run/RunPatch.h"

#include <cerrno>
#include <cstring>

#include "patcher/base/BaseFolder.h"
#include "patcher/config/PackageCheck.h"
#include "patcher/config/PatchInfoConfig.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/log/PatchLog.h"
#include "patcher/run/PatchSteps.h"
#include "patcher/run/RestartCommand.h"
#include "patcher/sql/PatchSql.h"
#include "platform/Path.h"
#include "platform/Process.h"

namespace zqm {

bool PatchRunHost::StartProgram(const std::vector<std::string>& args) {
    return platform::StartProcess(args);
}

namespace {

void ReloadPatchInfoConfig() {
    ResetPatchInfoConfig();
    LoadPatchInfoConfig(PatchInfoConfig::kConfigPath);
    LogInfo("patch::PatchSelf reload config");
}

// The patcher program the self step installed: the base folder's own, as
// spelled on disk. Only that file is started; a program of another name or
// folder (the old one beside the running patcher, say) would find nothing to
// do and make the run look done.
bool InstalledPatcher(std::string& path) {
    path = platform::ResolvePath(BasePath(kPatcherProgram));
    std::string found;
    return platform::FindProgram(path, found) && found == path;
}

// The patcher's program was replaced: the new one goes on from this package.
// False when it cannot be started: that is an error of this package, and the
// run goes on in this process.
bool Restart(PatchRunHost& host, int current, PatchRunResult& result) {
    std::string program;
    if (!InstalledPatcher(program)) {
        LogError("patch::PatchSelf restart app: cannot start %s (not an executable file)",
                 program.c_str());
        return false;
    }
    std::vector<std::string> packages;
    for (int i = current; i < host.PackageCount(); ++i) packages.push_back(host.SelectPackage(i));
    host.SelectPackage(current);
    RestartCommand command = BuildRestartCommand(host.RestartOptions(), packages);
    command.args.front() = program;
    LogInfo("patch::PatchSelf restart app");
    if (!host.Restart(command.args)) {
        LogError("patch::PatchSelf restart app: cannot start %s (%s)", program.c_str(),
                 std::strerror(errno));
        return false;
    }
    for (const std::string& package : command.leftOut) {
        // The new patcher cannot be told about it: say so rather than drop it.
        LogError("patch::PatchSelf restart command line full, not passed on %s", package.c_str());
        ++result.failed;
    }
    ClosePatchLog();
    result.restarted = true;
    return true;
}

}  // namespace

PatchRunResult RunPatch(PatchRunHost& host) {
    PatchRunResult result;
    host.EnableUpdateStart(false);
    bool selfMerged = false;
    const int count = host.PackageCount();
    for (int i = 0; i < count; ++i) {
        const std::string path = host.SelectPackage(i);
        OpenPatchLog(path.c_str());
        LogInfo("<begin Patch::zip file process> %s", path.c_str());
        SetPatchErrorCount(0);
        ++result.packages;
        if (!CanOpenPatchPackage(path.c_str())) {
            LogError("disable open file");
            ++result.failed;
            continue;
        }
        ChkHaveEntry(path.c_str());

        LogInfo("<patch self files>");
        bool exeReplaced = false;
        bool selfReplaced = false;
        PatchSelf(path.c_str(), exeReplaced, selfReplaced);
        if (exeReplaced && Restart(host, i, result)) {
            return result;  // "Update Start" stays disabled; the window is closing
        }
        if (selfReplaced || selfMerged) ReloadPatchInfoConfig();
        selfMerged = LoadPatchInfoConfigSelf(path.c_str());

        LogInfo("<patch files>");
        bool agentReplaced = false;
        PatchFile(path.c_str(), &agentReplaced);
        if (agentReplaced) {
            LogInfo("patch::PatchFile:: restart agent");
            if (!host.StartProgram({kAgentInstaller, kStartAgentWord})) {
                LogError("patch::PatchFile:: restart agent: cannot start %s (%s)", kAgentInstaller,
                         std::strerror(errno));
            }
        }
        LogInfo("<patch sql schema>");
        PatchSqlSchema(path.c_str());
        LogInfo("<patch sql data>");
        PatchSqlData(path.c_str());
        LogInfo("<end Patch::zip file process>");
        LogInfo("<=========================================>");

        const std::uint32_t errors = PatchErrorCount();
        if (errors == 0) {
            LogInfo("<result = patch success all>");
            LogHistory("success %s", path.c_str());
            ++result.succeeded;
        } else {
            LogInfo("<result = patch failed errorcount=%u>", errors);
            LogHistory("failed error=%u %s", errors, path.c_str());
            ++result.failed;
        }
    }
    if (selfMerged) ReloadPatchInfoConfig();
    ClosePatchLog();
    host.EnableUpdateStart(true);
    return result;
}

}  // namespace zqm
