#include "tools/dashboard/DashboardFleet.h"

#include "agent/protocol/ManagementMessages.h"
#include "tools/dashboard/DashboardJson.h"

namespace zqm {

DashboardFleet::DashboardFleet(std::vector<FleetAgent> agents)
    : m_agents(std::move(agents)), m_entries(m_agents.size()) {}

int DashboardFleet::Find(const std::string& name) const {
    for (std::size_t i = 0; i < m_agents.size(); ++i) {
        if (m_agents[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

void DashboardFleet::Connected(std::size_t i, const std::vector<ServiceReport>& services) {
    std::lock_guard<std::mutex> hold(m_lock);
    Entry& e = m_entries[i];
    e.reachable = true;
    e.reason.clear();
    e.services = services;
    Publish(i);
}

void DashboardFleet::Lost(std::size_t i, const std::string& reason) {
    std::lock_guard<std::mutex> hold(m_lock);
    Entry& e = m_entries[i];
    if (!e.reachable && e.reason == reason) return;  // another refused attempt
    e.reachable = false;
    e.reason = reason;
    Publish(i);
}

void DashboardFleet::Report(std::size_t i, const ServiceReport& report) {
    std::lock_guard<std::mutex> hold(m_lock);
    Entry& e = m_entries[i];
    for (ServiceReport& s : e.services) {
        if (s.name == report.name) {
            if (s.state == report.state) return;
            s.state = report.state;
            Publish(i);
            return;
        }
    }
    e.services.push_back(report);
    Publish(i);
}

void DashboardFleet::UpdateFlag(std::size_t i, bool running) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_entries[i].updating == running) return;
    m_entries[i].updating = running;
    Publish(i);
}

std::string DashboardFleet::EntryJson(std::size_t i) const {
    const FleetAgent& a = m_agents[i];
    const Entry& e = m_entries[i];
    std::string json = "{\"name\":" + JsonString(a.name) +
                       ",\"address\":" + JsonString(a.host + ":" + std::to_string(a.port)) +
                       ",\"reachable\":" + (e.reachable ? "true" : "false") +
                       ",\"updating\":" + (e.updating ? "true" : "false");
    if (!e.reachable) json += ",\"reason\":" + JsonString(e.reason);
    json += ",\"services\":[";
    for (std::size_t k = 0; k < e.services.size(); ++k) {
        if (k > 0) json += ',';
        json += "{\"name\":" + JsonString(e.services[k].name) +
                ",\"state\":" + JsonString(wire::StateWord(e.services[k].state)) + "}";
    }
    return json + "]}";
}

std::string DashboardFleet::FleetJson() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string json = "{\"agents\":[";
    for (std::size_t i = 0; i < m_agents.size(); ++i) {
        if (i > 0) json += ',';
        json += EntryJson(i);
    }
    return json + "]}";
}

std::string DashboardFleet::AgentJson(std::size_t i) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return EntryJson(i);
}

void DashboardFleet::Publish(std::size_t i) {
    m_events.push_back(EntryJson(i));
    if (m_events.size() > kKeptEvents) m_events.pop_front();
    ++m_lastEvent;
    m_changed.notify_all();
}

bool DashboardFleet::WaitEvents(std::uint64_t* seen, std::chrono::milliseconds wait,
                                std::vector<std::string>* out) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait_for(hold, wait, [&] { return m_closed || m_lastEvent > *seen; });
    if (m_closed) return false;
    if (m_lastEvent <= *seen) return true;
    const std::uint64_t first = m_lastEvent - m_events.size() + 1;
    if (*seen + 1 < first) {
        for (std::size_t i = 0; i < m_agents.size(); ++i) out->push_back(EntryJson(i));
    } else {
        for (std::uint64_t n = *seen + 1; n <= m_lastEvent; ++n)
            out->push_back(m_events[static_cast<std::size_t>(n - first)]);
    }
    *seen = m_lastEvent;
    return true;
}

std::uint64_t DashboardFleet::LastEvent() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastEvent;
}

void DashboardFleet::Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    m_changed.notify_all();
}

}  // namespace zqm
