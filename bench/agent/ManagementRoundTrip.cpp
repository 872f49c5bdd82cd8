// Management round trips through a real ZQM_Agent on loopback, beside the
// peers they are measured against in the same run:
//   ping     manager -> agent -> manager (0x30C / 0x30D)
//            against a plain blocking TCP echo of the same 4-byte frame
//   console  manager -> agent -> game server's channel -> agent -> manager
//            (0x501 / 0x502, the game server is zqm-console serving zq_game as
//            a real service) against the echo plus a raw cross-process futex
//            round trip
// Blocks of each alternate, so all see the same machine load; the figures
// are medians of the per-block means. Then M managers connect at once (no
// per-address limit): each receives its report, one state change is timed
// until it has reached all of them, and the agent's memory per manager is
// read from its resident set; then every manager makes state queries (a
// ping and its answer, as zqm-manager status does), all at once, and their
// p50 and p99 are read.
//
// --cpus N pins the bench, and so every process it starts (the agent, the
// game server's stand-in, the futex peer), to the first N processors of the
// set it may run on (it may itself run under taskset). The run ends with one
// line per goal: "goal NAME: R.RRx (<= G)".
//
//   zqm_bench_agent [--rounds N] [--managers M] [--cpus N] [--agent KEY=VALUE]...
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/protocol/ManagementMessages.h"
#include "bench/common/FutexPingPong.h"
#include "common/cli/CommandLine.h"
#include "platform/Cpus.h"
#include "platform/ServiceManager.h"
#include "platform/Socket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tools/manager/ManagerConnection.h"

namespace {

using zqm::bench::PingPong;
using zqm::bench::Signal;
using zqm::bench::Take;

using Clock = std::chrono::steady_clock;
using zqm::ManagerConnection;
namespace wire = zqm::wire;

constexpr int kBlocks = 10;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- the agent as a child process -------------------------------------
struct Agent {
    std::unique_ptr<zqm::test::ChildProcess> process;
    std::uint16_t port = 0;
};

bool StartAgent(const std::string& program, const std::string& folder, Agent* agent) {
    agent->process =
        std::make_unique<zqm::test::ChildProcess>(std::vector<std::string>{program}, folder);
    if (!agent->process->Started()) return false;
    const std::string line = agent->process->ReadLine(60000);
    const std::string head = "ZQM_Agent: listening on 127.0.0.1:";
    if (line.compare(0, head.size(), head) != 0) return false;
    agent->port = static_cast<std::uint16_t>(std::stoi(line.substr(head.size())));
    return true;
}

long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            in >> kib;
            return kib;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// ---- the peers ---------------------------------------------------------
// A blocking TCP echo server on its own thread: every byte read is written
// back at once.
struct EchoServer {
    zqm::platform::SocketHandle listener = zqm::platform::kInvalidSocket;
    std::uint16_t port = 0;
    std::thread thread;

    bool Start() {
        using namespace zqm::platform;
        listener = CreateTcpSocket();
        if (Bind(listener, MakeAddress(LoopbackAddress(), 0)) != 0 || Listen(listener, 4) != 0)
            return false;
        SocketAddressV4 local;
        GetSockName(listener, &local);
        port = PortOf(local);
        thread = std::thread([this] {
            const SocketHandle s = Accept(listener, nullptr);
            if (s == kInvalidSocket) return;
            SetNoDelay(s, 1);
            char buffer[4096];
            for (;;) {
                const long n = ReceiveWithin(s, buffer, sizeof buffer, -1);
                if (n <= 0 || SendAll(s, buffer, static_cast<std::size_t>(n)) != 0) break;
            }
            CloseSocket(s);
        });
        return true;
    }
    void Stop() {
        zqm::platform::CloseSocket(listener);
        if (thread.joinable()) thread.join();
    }
};

// Reads exactly one frame of the given body size (its two length bytes
// included in what is read); false on a short read.
bool ReadFrame(ManagerConnection& c, std::uint16_t type) {
    std::vector<std::uint8_t> body;
    std::string error;
    for (;;) {
        if (c.Receive(&body, 10000, &error) != zqm::ReceiveResult::Body) return false;
        if (wire::MessageBody(body.data(), body.size()).Type() == type) return true;
    }
}

template <class F>
double MicrosPerRound(int rounds, F&& round) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (!round()) return -1;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2000;
    int managers = 1000;
    int cpus = 0;  // 0: the set the bench was given
    int queryPasses = 10;
    std::string program = ZQM_AGENT;  // another build of the agent, to compare
    std::string settings;             // more lines of the agent's [Agent] section
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(10, std::atoi(argv[++i]));
        } else if (a == "--managers" && i + 1 < argc) {
            managers = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--cpus" && i + 1 < argc) {
            cpus = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--queries" && i + 1 < argc) {
            queryPasses = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--agent-program" && i + 1 < argc) {
            program = argv[++i];
        } else if (a == "--agent" && i + 1 < argc) {
            settings += std::string(argv[++i]) + "\n";
        } else if (zqm::IsVersionArgument(a.c_str())) {
            return zqm::PrintVersion("zqm_bench_agent");
        } else if (a != "--help" && a != "-h") {
            return zqm::PrintUsageError("zqm_bench_agent",
                                        "unknown argument or missing value: " + a);
        } else {
            std::printf(
                "usage: zqm_bench_agent [--rounds N] [--managers M] [--queries P] [--cpus N]\n"
                "                       [--agent-program PATH] [--agent KEY=VALUE]...\n"
                "Round trips of a ping and a console command through a real ZQM_Agent beside a\n"
                "blocking TCP echo and a cross-process futex round trip; then M managers at once:\n"
                "their reports, one state change reaching all of them, the agent's memory each,\n"
                "and P passes of a state query by every manager at once (p50, p99).\n"
                "--cpus pins the bench and all it starts to the first N processors it may use.\n"
                "--agent adds a line to the agent's settings (e.g. --agent Workers=1);\n"
                "--agent-program runs another build of ZQM_Agent.\n");
            return 0;
        }
    }
    if (cpus > 0) {
        std::string error;
        if (!zqm::platform::KeepFirstCpus(cpus, &error)) {
            std::fprintf(stderr, "zqm_bench_agent: --cpus %d: %s\n", cpus, error.c_str());
            return 1;
        }
    }
    std::printf("running on %d processors\n", zqm::platform::UsableCpuCount());
    // Room for the managers' sockets here and in the agent, which inherits it.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    signal(SIGPIPE, SIG_IGN);

    const zqm::test::ScratchFolder scratch("bench-agent");
    const std::string root = scratch.Text();
    std::filesystem::create_directories(root + "/server/Config");
    std::ofstream(root + "/server/Config/ZQM_Service.ini")
        << "zq_game|Tavrin Game Server|Tavrin Game Server|bin\\zq_game.exe\n";
    std::ofstream(root + "/server/Config/ZQM_Agent.ini")
        << "[Agent]\nPort=0\nPerAddressLimit=0\nLogFile=\n"
        << settings;
    if (!settings.empty()) std::printf("agent settings:\n%s", settings.c_str());
    setenv("ZQM_SCM_ROOT", (root + "/scm").c_str(), 1);
    zqm::platform::ServiceManager scm;
    zqm::platform::ServiceConfig config;
    config.name = "zq_game";
    config.displayName = "Tavrin Game Server";
    config.binaryPath = std::string("\"") + ZQM_CONSOLE_TOOL + "\" serve zq_game --quiet";
    if (scm.Open() != zqm::platform::kErrorSuccess ||
        scm.Create(config) != zqm::platform::kErrorSuccess ||
        scm.Start("zq_game") != zqm::platform::kErrorSuccess) {
        std::fprintf(stderr,
                     "zqm_bench_agent: cannot create and start the zq_game stand-in in %s/scm\n",
                     root.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stand-in opens its channel

    Agent agent;
    if (!StartAgent(program, root + "/server", &agent)) {
        std::fprintf(stderr, "zqm_bench_agent: ZQM_Agent did not start in %s/server\n",
                     root.c_str());
        return 1;
    }
    EchoServer echo;
    if (!echo.Start()) return 1;

    ManagerConnection toAgent;
    ManagerConnection toEcho;
    std::string error;
    if (!toAgent.Open("127.0.0.1", agent.port, 5000, &error) ||
        !toEcho.Open("127.0.0.1", echo.port, 5000, &error)) {
        std::fprintf(stderr, "zqm_bench_agent: %s\n", error.c_str());
        return 1;
    }
    // The connect report first.
    toAgent.Send(wire::TypeOnly(wire::kPing), &error);
    ReadFrame(toAgent, wire::kPingAnswer);

    auto* futex = static_cast<zqm::bench::PingPong*>(::mmap(nullptr, sizeof(zqm::bench::PingPong),
                                                            PROT_READ | PROT_WRITE,
                                                            MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    const int futexRounds = rounds * kBlocks;
    const pid_t child = ::fork();
    if (child == 0) {
        for (int i = 0; i < futexRounds; ++i) {
            Take(&futex->ping);
            Signal(&futex->pong);
        }
        _exit(0);
    }

    const auto ping = wire::TypeOnly(wire::kPing);
    const auto command = wire::ConsoleCommand("zq_game", "status players");
    const int consoleRounds = std::max(10, rounds / 4);
    std::vector<double> pingUs, echoUs, consoleUs, futexUs;
    for (int b = 0; b < kBlocks; ++b) {
        pingUs.push_back(MicrosPerRound(rounds, [&] {
            return toAgent.Send(ping, &error) && ReadFrame(toAgent, wire::kPingAnswer);
        }));
        echoUs.push_back(MicrosPerRound(
            rounds, [&] { return toEcho.Send(ping, &error) && ReadFrame(toEcho, wire::kPing); }));
        consoleUs.push_back(MicrosPerRound(consoleRounds, [&] {
            return toAgent.Send(command.data(), command.size(), &error) &&
                   ReadFrame(toAgent, wire::kConsoleAnswer);
        }));
        futexUs.push_back(MicrosPerRound(rounds, [&] {
            Signal(&futex->ping);
            Take(&futex->pong);
            return true;
        }));
    }
    ::waitpid(child, nullptr, 0);
    const double p = Median(pingUs), e = Median(echoUs), k = Median(consoleUs), f = Median(futexUs);
    std::printf("round trips (median of %d blocks; %d pings, %d console commands a block):\n",
                kBlocks, rounds, consoleRounds);
    std::printf("  ping through ZQM_Agent          %8.1f us\n", p);
    std::printf("  blocking TCP echo               %8.1f us\n", e);
    std::printf("  console command through agent   %8.1f us\n", k);
    std::printf("  cross-process futex round trip  %8.1f us\n", f);
    const double pingRatio = e > 0 ? p / e : 0;
    const double consoleRatio = e + f > 0 ? k / (e + f) : 0;
    toEcho.Close();
    echo.Stop();

    // ---- many managers at once -------------------------------------------
    const long before = ResidentKiB(agent.process->Pid());
    std::vector<std::unique_ptr<ManagerConnection>> many;
    for (int i = 0; i < managers; ++i) {
        auto c = std::make_unique<ManagerConnection>();
        if (!c->Open("127.0.0.1", agent.port, 5000, &error)) {
            std::fprintf(stderr, "zqm_bench_agent: manager %d: %s\n", i, error.c_str());
            break;
        }
        many.push_back(std::move(c));
    }
    int reported = 0;
    for (auto& c : many) reported += ReadFrame(*c, wire::kServiceState) ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long after = ResidentKiB(agent.process->Pid());
    std::printf(
        "%zu managers connected, %d received their report; agent resident memory %ld KiB -> %ld "
        "KiB, %.1f KiB per manager\n",
        many.size(), reported, before, after,
        many.empty() ? 0.0
                     : static_cast<double>(after - before) / static_cast<double>(many.size()));

    // One state change (zq_game stopped by one manager) timed until every
    // manager has its report. The time from the command to the first report
    // is the agent stopping the service and asking the service manager; the
    // spread from the first report to the last is the broadcast itself.
    const auto start = Clock::now();
    toAgent.Send(wire::ServiceMessage(wire::kServiceControl, "zq_game", 1), &error);
    double firstMs = -1;
    double slowestMs = 0;
    int reached = 0;
    for (auto& c : many) {
        if (ReadFrame(*c, wire::kServiceState)) {
            ++reached;
            slowestMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (firstMs < 0) firstMs = slowestMs;
        }
    }
    std::printf(
        "state change reached %d of %zu managers: the first %.1f ms after the command, all of them "
        "%.1f ms after the first (goal <= 100 ms)\n",
        reached, many.size(), firstMs, slowestMs - firstMs);

    // State queries: in each pass every manager sends a ping at once, then
    // each answer is awaited in turn; a query's time runs from its send to
    // its answer. The reports that come first belong to the answer, as for
    // zqm-manager status. Behind another answer: each manager sends two
    // pings in one write (as a command and its ping barrier go) and waits
    // for the second answer, which leaves right behind the first.
    auto queries = [&](const char* what, int answers) {
        std::vector<double> ms;
        int unanswered = 0;
        std::vector<Clock::time_point> sent(many.size());
        const std::uint8_t two[] = {4, 0, 0x0C, 0x03, 4, 0, 0x0C, 0x03};
        for (int pass = 0; pass < queryPasses; ++pass) {
            for (std::size_t i = 0; i < many.size(); ++i) {
                sent[i] = Clock::now();
                const bool ok = answers == 1 ? many[i]->Send(ping, &error)
                                             : many[i]->SendRaw(two, sizeof two, &error);
                if (!ok) ++unanswered;
            }
            for (std::size_t i = 0; i < many.size(); ++i) {
                bool ok = true;
                for (int a = 0; a < answers && ok; ++a) ok = ReadFrame(*many[i], wire::kPingAnswer);
                if (!ok) {
                    ++unanswered;
                    continue;
                }
                ms.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent[i]).count());
            }
        }
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) {
            return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(q * (ms.size() - 1))];
        };
        const auto slow = std::count_if(ms.begin(), ms.end(), [](double v) { return v >= 30; });
        std::printf(
            "%s, %d passes of %zu managers at once: p50 %.2f ms, p99 %.2f ms, max %.2f ms, %ld of "
            "%zu took 30 ms or more, %d unanswered\n",
            what, queryPasses, many.size(), at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back(),
            static_cast<long>(slow), ms.size(), unanswered);
    };
    queries("state queries", 1);
    queries("state queries behind another answer", 2);

    std::printf("goal ping vs echo: %.2fx (<= 1.0)\n", pingRatio);
    std::printf("goal console vs echo+futex: %.2fx (<= 1.0)\n", consoleRatio);

    many.clear();
    toAgent.Close();
    agent.process->Terminate();
    agent.process->Wait();
    zqm::platform::ServiceStatus status;
    scm.Stop("zq_game", &status);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
