#include "patcher/app/HeadlessRun.h"

#include <cstdio>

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
    // The new patcher starts at once and waits for the single-instance
    // mutex, so it writes nothing until this process has let go of the logs
    // and the mutex.
    bool Restart(const std::vector<std::string>& args) override {
        platform::StartOptions options;
        options.waitable = true;
        return platform::StartProcess(args, options, &m_restartPid);
    }

    int RestartPid() const { return m_restartPid; }

private:
    const PackageList& m_list;
    int m_restartPid = 0;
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
    // The new patcher waits for the mutex; it takes it once this one lets go.
    // What this one printed goes first, so that the output stays in order.
    std::fflush(stdout);
    instance.Release();
    int exitCode = 1;
    if (!platform::WaitProcess(host.RestartPid(), 0xFFFFFFFFu, &exitCode)) exitCode = 1;
    return (exitCode == 0 && !failed) ? 0 : 1;
}

}  // namespace zqm
