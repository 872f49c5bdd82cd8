#pragma once
// DashboardFleet: what the dashboard knows of every agent of the fleet file
// (reachable or not and why, the update-running flag, each listed service's
// last reported state) and the events that tell the pages of each change:
// every change of an agent's entry appends one event, the agent's whole
// entry as JSON, numbered from 1. The newest events are kept for the pages'
// streams; a stream that falls further behind is handed every entry anew.
//
// Threads: changed by the agent links' threads, read by the HTTP server's
// threads; every call takes the one lock. Owns: the entries and the kept
// events.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tools/fleet/FleetInventory.h"
#include "tools/manager/ManagerServiceCalls.h"

namespace zqm {

class DashboardFleet {
public:
    static constexpr std::size_t kKeptEvents = 4096;

    explicit DashboardFleet(std::vector<FleetAgent> agents);

    std::size_t Size() const { return m_agents.size(); }
    // Fixed from the fleet file: safe to read without the lock.
    const FleetAgent& Agent(std::size_t i) const { return m_agents[i]; }
    // The index of the agent of that name, or -1.
    int Find(const std::string& name) const;

    // The agent answered on a new connection with these services.
    void Connected(std::size_t i, const std::vector<ServiceReport>& services);
    // The agent cannot be reached (any more), for reason.
    void Lost(std::size_t i, const std::string& reason);
    // One state report (0x402); a service not seen before is appended.
    void Report(std::size_t i, const ServiceReport& report);
    // The update-run flag (0x403).
    void UpdateFlag(std::size_t i, bool running);

    // {"agents":[entry, ...]} in file order.
    std::string FleetJson() const;
    std::string AgentJson(std::size_t i) const;

    // Waits up to wait for events after *seen, appends them (or every entry
    // when the stream fell behind the kept ones) to *out and moves *seen to
    // the last. false once Close was called.
    bool WaitEvents(std::uint64_t* seen, std::chrono::milliseconds wait,
                    std::vector<std::string>* out);
    // The number of the newest event (0: none yet).
    std::uint64_t LastEvent() const;
    // Ends every wait now and from now on.
    void Close();

private:
    struct Entry {
        bool reachable = false;
        bool updating = false;
        std::string reason = "not connected yet";
        std::vector<ServiceReport> services;
    };
    std::string EntryJson(std::size_t i) const;  // the lock held
    void Publish(std::size_t i);                 // the lock held

    const std::vector<FleetAgent> m_agents;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
    std::deque<std::string> m_events;  // the newest, the last numbered m_lastEvent
    std::uint64_t m_lastEvent = 0;
    bool m_closed = false;
};

}  // namespace zqm
