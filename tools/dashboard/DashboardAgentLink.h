#pragma once
// DashboardAgentLink: the dashboard's standing connection to one agent of
// the fleet. It connects, reads the report of every listed service (closed
// by the answer to a ping), then passes every state report (0x402) and
// update-run flag (0x403) to the fleet as it arrives. The connection sends
// the keep-alive the agent needs (ManagerConnection), and a ping every
// kPingIntervalMs whose answer must come within the time-out, so an agent
// that went silent is seen as lost. When the connection cannot be made or
// drops, the agent is marked unreachable and the link tries again after a
// back-off that doubles from kFirstRetryMs to kLastRetryMs and starts over
// once an agent answered.
//
// Threads: Start and Stop from one thread; the link's own thread does the
// rest. Owns: its thread and its connection.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "tools/dashboard/DashboardFleet.h"
#include "tools/manager/ManagerCommands.h"

namespace zqm {

class DashboardAgentLink {
public:
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLastRetryMs = 30000;
    static constexpr int kPingIntervalMs = 30000;

    // options: the time-out and keep-alive interval; host and port are the
    // agent's from the fleet.
    DashboardAgentLink(DashboardFleet& fleet, std::size_t index, const ManagerOptions& options);
    ~DashboardAgentLink() { Stop(); }
    DashboardAgentLink(const DashboardAgentLink&) = delete;
    DashboardAgentLink& operator=(const DashboardAgentLink&) = delete;

    void Start();
    // Ends the connection and the thread (within a quarter of a second).
    void Stop();

private:
    void Run();
    // One connection, until it is lost or the link stops; whether the agent
    // answered on it.
    bool Session();
    bool Stopping();
    // Waits ms unless the link stops first.
    void Pause(int ms);

    DashboardFleet& m_fleet;
    const std::size_t m_index;
    ManagerOptions m_options;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace zqm
