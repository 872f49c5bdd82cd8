#pragma once
// ManagerShareServer: zqm-manager's file server for an update run. It serves
// the shares of a share file to the agent, like SShareServer, and keeps a
// record of what did not go as asked: listings refused, files refused or cut
// short (abandoned by the agent, a read error, the connection ending in the
// middle), and connections that ended by a reset rather than by the agent
// closing them. The agent reports none of this back (its run ends with the
// same 0x403 flag either way), so the manager's report comes from here.
//
// Threads: Start, Stop and the readers from one controlling thread; refused
// connections are counted on the engine's acceptor thread (under the record
// lock); the sessions run on the engine's dispatcher thread, which makes every
// application callback of the engine one at a time (the record's before and
// after readings of the shared counters rely on it). Owns: its engine with
// every session, the counters and the record; the shares and the base
// folder belong to the caller and must outlive it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/transfer/SServeCounters.h"
#include "agent/transfer/SShareServer.h"
#include "net/engine/SAgentNetwork.h"

namespace zqm {

class SShareList;

// What the serving side saw of a run.
struct ServeRecord {
    static constexpr std::size_t kMaxLines = 20;
    std::vector<std::string> lines;  // the first problems, in order (peer text escaped)
    std::uint64_t problems = 0;      // all of them, kept or not
    std::uint64_t listingRequests = 0;
    std::uint64_t listingsRefused = 0;
    std::uint32_t connections = 0;  // accepted so far
    std::uint32_t ended = 0;        // of those, ended
    std::uint32_t refused = 0;      // from an address not admitted here (also a problem)
    std::uint32_t vanished = 0;     // closed by the peer before its address was read
};

class ManagerShareServer {
public:
    ManagerShareServer(SShareList& shares, std::string baseFolder);
    ~ManagerShareServer();
    ManagerShareServer(const ManagerShareServer&) = delete;
    ManagerShareServer& operator=(const ManagerShareServer&) = delete;

    // False with a description in *error when the engine cannot start.
    bool Start(const SShareServerSettings& settings, std::string* error);
    void Stop();

    SServeCounters& Counters() { return m_counters; }
    ServeRecord Record();
    // Waits up to timeoutMs until every connection accepted so far has
    // ended and been accounted for; false when one is still open.
    bool WaitUntilConnectionsEnded(int timeoutMs);
    // Waits up to timeoutMs until more than seenBefore connections have
    // come in, accepted, refused or vanished (Seen of the record); false
    // when not.
    bool WaitUntilSeen(std::uint32_t seenBefore, int timeoutMs);
    static std::uint32_t Seen(const ServeRecord& record) {
        return record.connections + record.refused + record.vanished;
    }

    // Called by the sessions (dispatcher thread).
    void Note(const std::string& line);
    void Connected();
    void Ended();
    void ListingRequested(bool refused);
    // Called by the engine's acceptor thread.
    void Refused(std::uint32_t address);

private:
    template <class Done>
    bool WaitForRecord(int timeoutMs, Done done);

    std::string m_baseFolder;
    SServeCounters m_counters;
    std::mutex m_recordLock;
    ServeRecord m_record;
    SAgentNetwork m_network;  // last: its sessions use the members above
};

}  // namespace zqm
