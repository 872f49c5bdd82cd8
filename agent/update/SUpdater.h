#pragma once
// SUpdater: the agent's update run, beside the update list it walks. A
// manager's 0x201 asks for a run; the agent would then connect back to the
// manager's file-serving side and bring every update item up to date.
//
// The run itself (connecting back, fetching and replacing files) is not
// built into this agent yet: StartUpdateRun answers 1, "no run could be
// started", and nothing runs, so UpdateInProgress stays false.
//
// Threads: StartUpdateRun and UpdateSessionClosed on the thread that runs the
// session callbacks, UpdateInProgress on the agent timer's thread; every
// operation takes the updater lock. Owns: its run state; the update list
// belongs to the caller.
#include <cstdint>
#include <mutex>

#include "agent/config/SUpdateList.h"

namespace zqm {

class SManagedSession;

class SUpdater {
public:
    // StartUpdateRun results.
    static constexpr std::uint8_t kRunStarted = 0;
    static constexpr std::uint8_t kRunNotStarted = 1;
    static constexpr std::uint8_t kRunMutexExists = 2;

    explicit SUpdater(SUpdateList& list) : m_list(list) {}
    SUpdater(const SUpdater&) = delete;
    SUpdater& operator=(const SUpdater&) = delete;

    SUpdateList& List() { return m_list; }

    // address: the dotted IPv4 address of the requesting manager, or nullptr
    // for the configured update servers.
    std::uint8_t StartUpdateRun(const char* address);
    // Whether a run holds a connection whose fetch is under way.
    bool UpdateInProgress();
    // An outbound connection that will not reconnect has ended.
    void UpdateSessionClosed(SManagedSession* session);

private:
    SUpdateList& m_list;
    std::recursive_mutex m_lock;
};

}  // namespace zqm
