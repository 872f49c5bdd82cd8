// zqm-manager serve-ui holding many real ZQM_Agents on this machine (each
// with its own service database and zq_game installed): the time until
// every agent is shown reachable, serve-ui's memory and CPU while the fleet
// is idle and while services change, and how long a state report takes
// from the agent to serve-ui's event stream (a start or stop by another
// manager, timed from that manager's answer to the event's arrival).
//
//   zqm_bench_dashboard [--agents N] [--rounds R] [--idle SECONDS]
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/agent/dashboard/DashboardProcess.h"
#include "tests/agent/fleet/FleetMember.h"
#include "tools/manager/ManagerServiceCalls.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
    double cpuSeconds = 0;
    std::string rss, peak, threads;
};

Usage Read(int pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::atol(f.c_str());
    }
    u.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        const auto value = [&] {
            return line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
        };
        if (line.rfind("VmRSS:", 0) == 0) u.rss = value();
        if (line.rfind("VmHWM:", 0) == 0) u.peak = value();
        if (line.rfind("Threads:", 0) == 0) u.threads = value();
    }
    return u;
}

// The event stream's messages with the time each arrived.
class Stream {
public:
    explicit Stream(int port) {
        m_thread = std::thread([this, port] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(120, 0);
            client.Get("/api/events", [this](const char* data, std::size_t size) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_pending.append(data, size);
                for (std::size_t end; (end = m_pending.find("\n\n")) != std::string::npos;) {
                    m_events.push_back({Clock::now(), m_pending.substr(0, end)});
                    m_pending.erase(0, end + 2);
                }
                return true;
            });
        });
    }
    ~Stream() { m_thread.join(); }
    // The arrival of the first event from index on with the agent in that
    // state of zq_game, waiting up to 10 s; false if none.
    bool Find(std::size_t from, const std::string& agent, const std::string& state,
              Clock::time_point* at) {
        const std::string wanted = "{\"name\":\"zq_game\",\"state\":\"" + state + "\"}";
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                for (std::size_t i = from; i < m_events.size(); ++i) {
                    if (zqm::test::EntryOf(m_events[i].text, agent).find(wanted) !=
                        std::string::npos) {
                        *at = m_events[i].at;
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events.size();
    }

private:
    struct Event {
        Clock::time_point at;
        std::string text;
    };
    std::mutex m_lock;
    std::string m_pending;
    std::vector<Event> m_events;
    std::thread m_thread;
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int agents = 100;
    int rounds = 20;
    int idle = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--agents")
            agents = std::clamp(value, 1, 500);
        else if (option == "--rounds")
            rounds = std::clamp(value, 1, 1000);
        else if (option == "--idle")
            idle = std::clamp(value, 1, 600);
        else {
            std::fprintf(stderr,
                         "usage: zqm_bench_dashboard [--agents N] [--rounds R] [--idle SECONDS]\n");
            return 2;
        }
    }
    zqm::test::ScratchFolder scratch("bench-dashboard");
    std::vector<std::unique_ptr<zqm::test::FleetMember>> members;
    std::string inventory = "[fleet]\n";
    for (int i = 0; i < agents; ++i) {
        members.push_back(std::make_unique<zqm::test::FleetMember>());
        if (!members.back()->Start("127.0.0.1")) {
            std::fprintf(stderr, "zqm_bench_dashboard: agent %d did not start\n", i);
            return 1;
        }
        inventory +=
            zqm::test::Line("agent" + std::to_string(i), "127.0.0.1", members.back()->Port());
    }
    zqm::test::WriteFile(scratch.File("fleet.ini"), inventory);

    zqm::test::DashboardProcess dashboard;
    const auto started = Clock::now();
    if (!dashboard.Start(scratch.Text())) {
        std::fprintf(stderr, "zqm_bench_dashboard: serve-ui printed no address\n");
        return 1;
    }
    const int pid = dashboard.Pid();
    httplib::Client client("127.0.0.1", dashboard.Port());
    int reachable = 0;
    while (reachable < agents && Clock::now() - started < std::chrono::seconds(60)) {
        const auto r = client.Get("/api/fleet");
        reachable = r ? Count(r->body, "\"reachable\":true") : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double upSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("serve-ui with %d agents: %d reachable after %.2f s\n", agents, reachable,
                upSeconds);

    Stream stream(dashboard.Port());
    const Usage before = Read(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    const Usage after = Read(pid);
    std::printf("  idle %d s: CPU %.2f %% of one core; RSS %s (peak %s), %s threads\n", idle,
                100.0 * (after.cpuSeconds - before.cpuSeconds) / idle, after.rss.c_str(),
                after.peak.c_str(), after.threads.c_str());

    // Start and stop zq_game on one agent after another from a manager
    // connection of the bench's own. The agent sends its report to every
    // manager at once: the time from the report's arrival on the bench's
    // connection to the event's arrival is what the dashboard adds.
    std::vector<double> ms;
    const auto busyStart = Clock::now();
    const Usage busyBefore = Read(pid);
    for (int r = 0; r < rounds; ++r) {
        const std::size_t i = static_cast<std::size_t>(r % agents);
        zqm::ManagerOptions o;
        o.port = members[i]->Port();
        zqm::ManagerConnection c;
        std::string error;
        std::vector<zqm::ServiceReport> reports;
        if (!zqm::OpenConnection(o, c, &error) || !zqm::ReadStatus(c, o, &reports, &error)) {
            std::fprintf(stderr, "zqm_bench_dashboard: agent%zu: %s\n", i, error.c_str());
            continue;
        }
        for (const bool start : {true, false}) {
            const std::size_t from = stream.Count();
            const std::uint8_t wanted = start ? zqm::wire::kStateRunning : zqm::wire::kStateStopped;
            std::uint8_t state = 0;
            const bool reported =
                c.Send(
                    zqm::wire::ServiceMessage(zqm::wire::kServiceControl, "zq_game", start ? 0 : 1),
                    &error) &&
                zqm::ReceiveUntil(
                    c, o,
                    [&](const std::vector<std::uint8_t>& body) {
                        if (!zqm::IsReport(body)) return false;
                        state = zqm::ReadReport(body).state;
                        return state == wanted || state == zqm::wire::kStateStopping;
                    },
                    "report of zq_game", &error);
            const auto answered = Clock::now();
            if (!reported) {
                std::fprintf(stderr, "zqm_bench_dashboard: agent%zu: %s\n", i, error.c_str());
                continue;
            }
            Clock::time_point seen;
            if (!stream.Find(from, "agent" + std::to_string(i), zqm::wire::StateWord(state),
                             &seen)) {
                std::fprintf(stderr, "zqm_bench_dashboard: agent%zu: no event within 10 s\n", i);
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(seen - answered).count());
        }
    }
    const double busySeconds = std::chrono::duration<double>(Clock::now() - busyStart).count();
    const Usage busyAfter = Read(pid);
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        std::printf(
            "  %zu state changes in %.1f s: report to event median %.2f ms, worst %.2f ms "
            "(goal: on the page within 1 s)\n",
            ms.size(), busySeconds, ms[ms.size() / 2], ms.back());
    }
    std::printf("  while changing: CPU %.2f %% of one core; RSS %s (peak %s)\n",
                100.0 * (busyAfter.cpuSeconds - busyBefore.cpuSeconds) / busySeconds,
                busyAfter.rss.c_str(), busyAfter.peak.c_str());
    dashboard.Stop();
    return ms.size() == static_cast<std::size_t>(2 * rounds) ? 0 : 1;
}
