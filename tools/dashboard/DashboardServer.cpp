#include "tools/dashboard/DashboardServer.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "agent/protocol/ManagementMessages.h"
#include "tools/dashboard/DashboardJson.h"
#include "tools/dashboard/DashboardPage.h"
#include "tools/manager/ManagerServiceCalls.h"

namespace zqm {

namespace {

// The page and its two files come from here only; it opens no frame, sends
// no form and connects only back to this server.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// How long an event stream waits before it sends a comment, so that a page
// that went away is noticed.
constexpr std::chrono::seconds kEventsIdle{15};

void Answer(httplib::Response& response, int status, const std::string& json) {
    response.status = status;
    response.set_content(json, "application/json");
}

void Error(httplib::Response& response, int status, const std::string& reason) {
    Answer(response, status, "{\"error\":" + JsonString(reason) + "}");
}

// Compares without stopping at the first difference, so that the time taken
// says nothing of how much of a guess was right.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

DashboardServer::DashboardServer(DashboardFleet& fleet, std::string token,
                                 const ManagerOptions& options)
    : m_fleet(fleet),
      m_token(std::move(token)),
      m_options(options),
      m_server(std::make_unique<httplib::Server>()) {
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    m_server->set_payload_max_length(16384);
    m_server->set_default_headers({{"Content-Security-Policy", kPolicy},
                                   {"X-Content-Type-Options", "nosniff"},
                                   {"Referrer-Policy", "no-referrer"},
                                   {"Cache-Control", "no-store"}});
    Routes();
}

DashboardServer::~DashboardServer() { Stop(); }

bool DashboardServer::Bind(const std::string& host, int port, std::string* error) {
    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
        if (m_port > 0) return true;
    } else if (m_server->bind_to_port(host, port)) {
        m_port = port;
        return true;
    }
    *error = "cannot listen on " + host + ":" + std::to_string(port) +
             " (is the address this machine's, and the port free?)";
    return false;
}

void DashboardServer::Start() {
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop asked before the loop runs would find nothing to stop.
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DashboardServer::Stop() {
    if (!m_thread.joinable()) return;
    m_fleet.Close();  // ends the event streams' waits
    m_server->stop();
    m_thread.join();
}

bool DashboardServer::Allowed(const httplib::Request& request, httplib::Response& response) const {
    const std::string authorization = request.get_header_value("Authorization");
    const std::string scheme = "Bearer ";
    if (authorization.compare(0, scheme.size(), scheme) != 0 ||
        !SameSecret(authorization.substr(scheme.size()), m_token)) {
        response.set_header("WWW-Authenticate", "Bearer");
        Error(response, 401,
              "this needs the header Authorization: Bearer TOKEN, with the token serve-ui "
              "printed");
        return false;
    }
    // A browser names the page a request comes from; scripts name none.
    const std::string origin = request.get_header_value("Origin");
    const std::string host = request.get_header_value("Host");
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    const bool sameOrigin =
        origin.empty() ||
        (!host.empty() && (origin == "http://" + host || origin == "https://" + host));
    if (!sameOrigin || (!site.empty() && site != "same-origin" && site != "none")) {
        Error(response, 403,
              "a request from another site's page (Origin " + origin +
                  ") is refused: only the dashboard's own page may send it");
        return false;
    }
    return true;
}

void DashboardServer::Routes() {
    httplib::Server& s = *m_server;
    s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "GET" || request.method == "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        return Allowed(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                          : httplib::Server::HandlerResponse::Handled;
    });
    s.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kDashboardHtml), "text/html; charset=utf-8");
    });
    s.Get("/dashboard.css", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kDashboardStyle), "text/css; charset=utf-8");
    });
    s.Get("/dashboard.js", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kDashboardScript), "text/javascript; charset=utf-8");
    });
    // Browsers ask for it on their own; there is none.
    s.Get("/favicon.ico",
          [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    s.Get("/api/fleet", [this](const httplib::Request&, httplib::Response& response) {
        Answer(response, 200, m_fleet.FleetJson());
    });
    s.Get("/api/events",
          [this](const httplib::Request&, httplib::Response& response) { Events(response); });
    s.Post(R"(/api/agents/([^/]+)/services/([^/]+)/(start|stop))",
           [this](const httplib::Request& request, httplib::Response& response) {
               Control(request, response);
           });
    s.Post(R"(/api/agents/([^/]+)/services/([^/]+)/console)",
           [this](const httplib::Request& request, httplib::Response& response) {
               Console(request, response);
           });
}

int DashboardServer::AgentOf(const httplib::Request& request, httplib::Response& response) const {
    const int agent = m_fleet.Find(request.matches[1]);
    if (agent < 0)
        Error(response, 404,
              "the fleet file has no agent named " + std::string(request.matches[1]));
    return agent;
}

ManagerOptions DashboardServer::OptionsFor(int agent) const {
    ManagerOptions o = m_options;
    o.host = m_fleet.Agent(static_cast<std::size_t>(agent)).host;
    o.port = m_fleet.Agent(static_cast<std::size_t>(agent)).port;
    return o;
}

void DashboardServer::Control(const httplib::Request& request, httplib::Response& response) {
    const int agent = AgentOf(request, response);
    if (agent < 0) return;
    const std::string service = request.matches[2];
    const bool start = request.matches[3] == "start";
    std::uint8_t state = 0;
    std::string error;
    const ControlOutcome outcome =
        ControlService(OptionsFor(agent), service, start, &state, &error);
    if (outcome == ControlOutcome::Failed) {
        Error(response, 502, error);
        return;
    }
    // What the agent reported on this connection is its state now; the
    // standing connection sees the same report.
    m_fleet.Report(static_cast<std::size_t>(agent), {service, state});
    const std::string word = wire::StateWord(state);
    if (outcome == ControlOutcome::NotReached) {
        Error(
            response, 502,
            service + " did not " + (start ? "start" : "stop") + ": the agent reports it " + word);
        return;
    }
    Answer(response, 200,
           "{\"agent\":" + JsonString(m_fleet.Agent(static_cast<std::size_t>(agent)).name) +
               ",\"service\":" + JsonString(service) + ",\"state\":" + JsonString(word) +
               ",\"changed\":" + (outcome == ControlOutcome::Reached ? "true" : "false") + "}");
}

void DashboardServer::Console(const httplib::Request& request, httplib::Response& response) {
    const int agent = AgentOf(request, response);
    if (agent < 0) return;
    std::map<std::string, std::string> members;
    std::string error;
    if (!ParseStringObject(request.body, &members, &error)) {
        Error(response, 400, "the body is not {\"command\":\"...\"}: " + error);
        return;
    }
    const auto command = members.find("command");
    if (command == members.end() || command->second.empty()) {
        Error(response, 400, "the body has no \"command\"");
        return;
    }
    std::string answer;
    if (!ConsoleCall(OptionsFor(agent), request.matches[2], command->second, &answer, &error)) {
        Error(response, 502, error);
        return;
    }
    Answer(response, 200, "{\"answer\":" + JsonString(answer) + "}");
}

void DashboardServer::Events(httplib::Response& response) {
    if (m_streams.fetch_add(1) >= kStreams) {
        m_streams.fetch_sub(1);
        Error(response, 503,
              "serve-ui already serves " + std::to_string(kStreams) +
                  " open pages their events: close one");
        return;
    }
    response.set_header("X-Accel-Buffering", "no");  // a reverse proxy passes each event on
    bool first = true;
    std::uint64_t seen = 0;
    // Written as it comes, without chunks (the stream ends with its
    // connection): cpp-httplib 0.11's chunked writer races on data of its
    // own when several streams write at once (seen under TSan).
    response.set_content_provider(
        "text/event-stream",
        [this, first, seen](std::size_t, httplib::DataSink& sink) mutable {
            std::string out;
            std::vector<std::string> events;
            if (first) {
                // Every entry as it stands; changes from here on follow.
                first = false;
                seen = m_fleet.LastEvent();
                out = "retry: 2000\n\n";
                for (std::size_t i = 0; i < m_fleet.Size(); ++i)
                    events.push_back(m_fleet.AgentJson(i));
            } else if (!m_fleet.WaitEvents(&seen, kEventsIdle, &events)) {
                sink.done();
                return false;
            }
            if (events.empty()) out += ": idle\n\n";
            for (const std::string& e : events) out += "data: " + e + "\n\n";
            return sink.write(out.data(), out.size());
        },
        [this](bool) { m_streams.fetch_sub(1); });
}

}  // namespace zqm
