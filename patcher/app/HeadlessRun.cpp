#include "patcher/app/HeadlessRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "patcher/app/PackageList.h"
#include "patcher/app/PatcherStartup.h"
#include "patcher/log/PatchLog.h"
#include "patcher/run/RunPatch.h"
#include "platform/Process.h"

namespace zqm {

namespace {

class HeadlessHost final : public PatchRunHost {
public:
    explicit HeadlessHost(const PackageList& list) : m_list(list) {}
    int PackageCount() const override { return m_list.Count(); }
    std::string SelectPackage(int index) override { return m_list.At(index); }
    void EnableUpdateStart(bool) override {}
    std::vector<std::string> RestartOptions() const override { return {kHeadlessOption}; }
    void Restart(const std::vector<std::string>& args) override { m_restartArgs = args; }

    const std::vector<std::string>& RestartArgs() const { return m_restartArgs; }

private:
    const PackageList& m_list;
    std::vector<std::string> m_restartArgs;
};

}  // namespace

int RunHeadless(const std::vector<std::string>& tokens, GlobalMutexHolder& instance) {
    StdoutLogPane pane;
    AttachPatchLogPane(&pane);
    PackageList list;
    // A package named on the command line that cannot be opened was not
    // applied: automation must not read that as success.
    const int refused = InitPatcherSession(list, tokens);
    HeadlessHost host(list);
    const PatchRunResult result = RunPatch(host);
    AttachPatchLogPane(nullptr);
    const bool failed = result.failed != 0 || refused != 0;
    if (!result.restarted) return failed ? 1 : 0;

    CloseHistoryLog();
    std::fflush(stdout);
    platform::StartOptions options;
    options.waitable = true;
    int pid = 0;
    if (!platform::StartProcess(host.RestartArgs(), options, &pid)) {
        std::fprintf(stderr, "ZQMServer_Patch: cannot start the new patcher %s: %s\n",
                     host.RestartArgs().front().c_str(), std::strerror(errno));
        return 1;
    }
    // The new patcher waits for the mutex; it takes it once this one lets go.
    instance.Release();
    int exitCode = 1;
    if (!platform::WaitProcess(pid, 0xFFFFFFFFu, &exitCode)) exitCode = 1;
    return (exitCode == 0 && !failed) ? 0 : 1;
}

}  // namespace zqm
