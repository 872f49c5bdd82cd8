#include "tools/dashboard/DashboardAgentLink.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "agent/protocol/ManagementMessages.h"
#include "tools/manager/ManagerServiceCalls.h"

namespace zqm {

namespace {

using Clock = std::chrono::steady_clock;

// How often the receive wait ends to look whether the link stops.
constexpr int kStopCheckMs = 250;

}  // namespace

DashboardAgentLink::DashboardAgentLink(DashboardFleet& fleet, std::size_t index,
                                       const ManagerOptions& options)
    : m_fleet(fleet), m_index(index), m_options(options) {
    m_options.host = fleet.Agent(index).host;
    m_options.port = fleet.Agent(index).port;
}

void DashboardAgentLink::Start() {
    m_thread = std::thread([this] { Run(); });
}

void DashboardAgentLink::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool DashboardAgentLink::Stopping() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stop;
}

void DashboardAgentLink::Pause(int ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

void DashboardAgentLink::Run() {
    int retryMs = kFirstRetryMs;
    while (!Stopping()) {
        if (Session()) retryMs = kFirstRetryMs;
        if (Stopping()) break;
        Pause(retryMs);
        retryMs = std::min(retryMs * 2, kLastRetryMs);
    }
}

bool DashboardAgentLink::Session() {
    ManagerConnection c;
    std::string error;
    std::vector<ServiceReport> services;
    if (!OpenConnection(m_options, c, &error) || !ReadStatus(c, m_options, &services, &error)) {
        m_fleet.Lost(m_index, error);
        return false;
    }
    m_fleet.Connected(m_index, services);
    auto nextPing = Clock::now() + std::chrono::milliseconds(kPingIntervalMs);
    bool pingOut = false;
    Clock::time_point pingDeadline;
    std::vector<std::uint8_t> body;
    while (!Stopping()) {
        const auto now = Clock::now();
        if (pingOut && now >= pingDeadline) {
            m_fleet.Lost(m_index, "no answer to a ping from the agent at " + c.PeerText() +
                                      " within " + std::to_string(m_options.timeoutMs / 1000) +
                                      " s");
            return true;
        }
        if (!pingOut && now >= nextPing) {
            if (!c.Send(wire::TypeOnly(wire::kPing), &error)) break;
            pingOut = true;
            pingDeadline = now + std::chrono::milliseconds(m_options.timeoutMs);
        }
        const ReceiveResult r = c.Receive(&body, kStopCheckMs, &error);
        if (r == ReceiveResult::Timeout) continue;
        if (r != ReceiveResult::Body) break;
        const wire::MessageBody m(body.data(), body.size());
        if (IsReport(body)) {
            m_fleet.Report(m_index, ReadReport(body));
        } else if (m.Type() == wire::kUpdateFlag && m.Holds(wire::kByteMessageSize)) {
            m_fleet.UpdateFlag(m_index, m.U8(2) != 0);
        } else if (m.Type() == wire::kPingAnswer) {
            pingOut = false;
            nextPing = Clock::now() + std::chrono::milliseconds(kPingIntervalMs);
        }
    }
    if (!Stopping()) m_fleet.Lost(m_index, error);
    return true;
}

}  // namespace zqm
