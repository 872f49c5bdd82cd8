#pragma once
// DashboardServer: the dashboard's HTTP side (cpp-httplib). It serves the
// page, GET /api/fleet (every agent's entry), GET /api/events (server-sent
// events: every entry once, then one message per change), and the POSTs
// /api/agents/AGENT/services/SERVICE/start, .../stop and .../console
// ({"command":"..."}, answered with {"answer":"..."}), which go to the
// agent on a connection of their own through the manager's single-agent
// calls. A POST needs "Authorization: Bearer TOKEN" (else 401) and, when the
// browser names one, an Origin that is the page's own (else 403); a refused
// one reaches no agent. Every answer carries a content security policy that
// allows nothing from elsewhere.
//
// Threads: Bind, Start and Stop from one thread; the requests on the
// server's pool. Owns: the HTTP server and its threads.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tools/dashboard/DashboardFleet.h"
#include "tools/manager/ManagerCommands.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zqm {

class DashboardServer {
public:
    // Threads of the request pool: each open page holds one for its events,
    // so at most kStreams streams are open at once (503 beyond), and the
    // other threads stay free for the other requests.
    static constexpr int kThreads = 32;
    static constexpr int kStreams = 24;

    // options: the time-out and keep-alive interval of the calls to agents.
    DashboardServer(DashboardFleet& fleet, std::string token, const ManagerOptions& options);
    ~DashboardServer();
    DashboardServer(const DashboardServer&) = delete;
    DashboardServer& operator=(const DashboardServer&) = delete;

    // Binds host:port (port 0: a free one); false with a reason.
    bool Bind(const std::string& host, int port, std::string* error);
    int Port() const { return m_port; }
    // Serves on a thread of its own until Stop.
    void Start();
    void Stop();

private:
    void Routes();
    bool Allowed(const httplib::Request& request, httplib::Response& response) const;
    void Control(const httplib::Request& request, httplib::Response& response);
    void Console(const httplib::Request& request, httplib::Response& response);
    void Events(httplib::Response& response);
    // The agent of the path's first part, or -1 after a 404.
    int AgentOf(const httplib::Request& request, httplib::Response& response) const;
    ManagerOptions OptionsFor(int agent) const;

    DashboardFleet& m_fleet;
    const std::string m_token;
    const ManagerOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<int> m_streams{0};
    int m_port = 0;
};

}  // namespace zqm
