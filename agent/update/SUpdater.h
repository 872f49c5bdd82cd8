#pragma once
// SUpdater: the agent's update run, beside the update list it walks. A
// manager's 0x201 asks for a run: the agent connects back to the manager's
// file-serving side (port 40901 at the manager's address, or the update
// servers in list order), broadcasts 0x403 flag 1, and fetches the update
// items one after the other, last to first (see SFileFetcher); when no item
// is left, or the connection ends, the run ends: the connection is closed,
// 0x403 flag 0 is broadcast and the mutex "zqm_update_process_overrap",
// held for the whole run, is released. The log gets a line for the run's
// start and end and, through the fetcher, for every item and failed file.
//
// With FetchSessions above 1 the run opens that many connections to the
// same source: the first carries the listings (and files), the others join
// its fetches and carry files, one request at a time on each (see
// SFileFetcher). The items, their order, the log lines and the 0x403 flags
// are those of one connection; a second connection that cannot be opened,
// or ends in the middle, leaves the run to the others. The run ends with
// the first connection; the others are closed with it.
//
// Locking: every operation holds the updater lock while it reads or
// changes the run's state. A fetch that ends calls NextUpdateItem under the
// update session's transfer lock; NextUpdateItem (and StartUpdateRun
// through it) therefore picks the next item under the updater lock and
// starts its fetch after releasing it, so the two locks are only ever taken
// in the order transfer lock, then updater lock.
//
// Threads: StartUpdateRun, NextUpdateItem and UpdateSessionClosed on the
// thread that runs the session callbacks (the dispatcher), UpdateInProgress
// on the agent timer's thread. Owns: its run state (the mutex handle); the
// update list belongs to the caller, the network and its sessions to the
// agent service.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "agent/config/SUpdateList.h"
#include "common/named/GlobalObjects.h"

namespace zqm {

class SAgentNetwork;
class SManagedSession;
class SUpdateSource;

class SUpdater {
public:
    // StartUpdateRun results.
    static constexpr std::uint8_t kRunStarted = 0;
    static constexpr std::uint8_t kRunNotStarted = 1;
    static constexpr std::uint8_t kRunMutexExists = 2;
    static constexpr std::uint16_t kSourcePort = 40901;
    static constexpr const char* kRunMutex = "zqm_update_process_overrap";

    explicit SUpdater(SUpdateList& list) : m_list(list) {}
    SUpdater(const SUpdater&) = delete;
    SUpdater& operator=(const SUpdater&) = delete;

    // The fetch side of one of the network's sessions.
    using SourceOf = std::function<SUpdateSource*(SManagedSession*)>;

    SUpdateList& List() { return m_list; }
    // The network whose Connect and Broadcast the run uses, and how a
    // session it connects is reached as a fetch source (the network builds
    // its sessions, so it knows their class). Set once, before the engine
    // starts.
    void AttachNetwork(SAgentNetwork* network, SourceOf sourceOf) {
        m_network = network;
        m_sourceOf = std::move(sourceOf);
    }

    // Connections a run fetches over (1 to 16); set before the engine
    // starts.
    void SetFetchSessions(int sessions) { m_fetchSessions = sessions < 1 ? 1 : sessions; }

    // address: the dotted IPv4 address of the requesting manager, or nullptr
    // for the configured update servers. 0 run started, 1 a run is going on
    // or no connection could be made, 2 the run mutex exists or cannot be
    // created.
    std::uint8_t StartUpdateRun(const char* address);
    // Starts the next item's fetch, or ends the run when none is left.
    void NextUpdateItem();
    // Whether a run holds a connection whose fetch is under way.
    bool UpdateInProgress();
    // An outbound connection that will not reconnect has ended.
    void UpdateSessionClosed(SManagedSession* session);

private:
    void EndRun(const char* why);
    void CloseHelpers();
    void BroadcastFlag(std::uint8_t flag);

    SUpdateList& m_list;
    SAgentNetwork* m_network = nullptr;
    SourceOf m_sourceOf;
    std::recursive_mutex m_lock;
    GlobalMutexHolder m_runMutex;
    std::int32_t m_remaining = 0;
    SManagedSession* m_session = nullptr;
    SUpdateSource* m_source = nullptr;  // m_session's fetch side
    // The run's other connections, carrying files for m_session's fetches.
    std::vector<SManagedSession*> m_helpers;
    int m_fetchSessions = 1;
};

}  // namespace zqm
