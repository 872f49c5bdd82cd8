// zqm-manager --fleet status over many real ZQM_Agents on this machine:
// every agent answering, then with some of them silent (they accept and
// never answer). The agents listen at ports 41000 and up in a network
// namespace of the bench's own when it can make one (root), else on ports
// that were free. Figures: the wall time of each status, median and worst
// of the rounds, against the goals (all answering: 2 s; with silent agents:
// the time-out plus 1 s); one single-agent status beside them.
//
//   zqm_bench_fleet [--agents N] [--silent S] [--timeout SECONDS] [--rounds R]
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/FrameListener.h"
#include "tests/support/FreePort.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using zqm::test::ChildOptions;
using zqm::test::ChildProcess;
using zqm::test::ChildStream;

// Agent i listens at kBasePort + i in the private namespace; with the limit of 500 agents the
// highest port is 41499, well within 16 bits.
constexpr std::uint16_t kBasePort = 41000;

// A network namespace of our own with its loopback up; false when this
// process may not make one.
bool PrivateNetwork() {
    // The new namespace holds for the calling thread and for the children it starts afterwards, so
    // main calls this before the first agent or manager runs.
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // A new namespace starts with its loopback down. The flags are read first so that raising it
    // keeps the other flags as they were.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// An agent's process and port. A null process marks an agent that was stopped and whose port a
// FrameListener took over.
struct Agent {
    std::unique_ptr<ChildProcess> process;
    std::uint16_t port = 0;
};

// Gives the agent a folder of its own with both configuration files, starts it and judges the
// start by a single line of its output: true only when that line names the expected port.
bool StartAgent(const zqm::test::ScratchFolder& scratch, int index, std::uint16_t port,
                Agent* agent) {
    const std::string folder = scratch.File("a" + std::to_string(index));
    std::filesystem::create_directories(folder + "/Config");
    zqm::test::WriteFile(folder + "/Config/ZQM_Agent.ini",
                         "[Agent]\nPort=" + std::to_string(port) + "\nLogFile=Log\\agent.log\n");
    zqm::test::WriteFile(folder + "/Config/ZQM_Service.ini", "zq_game|g|g|bin\\zq_game.exe\n");
    ChildOptions options;
    options.folder = folder;
    options.environment = {"ZQM_SCM_ROOT=" + scratch.File("scm")};
    options.errors = ChildStream::ToOutput;
    agent->process = std::make_unique<ChildProcess>(std::vector<std::string>{ZQM_AGENT}, options);
    agent->port = port;
    const std::string line = agent->process->ReadLine(20000);
    return line.find("listening on 127.0.0.1:" + std::to_string(port)) != std::string::npos;
}

struct Figures {
    double median = 0;
    double worst = 0;
    std::string summary;  // the last line of the last round
};

// Runs the command in sequence and times each run as a whole, from the launch of the process until
// its result is back. rounds must be at least 1, or there is no median or worst to read; main's
// clamp sees to that.
Figures TimeStatus(const std::vector<std::string>& argv, const std::string& folder, int rounds) {
    std::vector<double> seconds;
    Figures f;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        const zqm::test::ProcessResult result = zqm::test::RunProcess(argv, {}, folder, 120000);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        std::string out = result.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        // When the output has no line break, rfind gives npos, and npos + 1 wraps to 0, so the
        // whole text becomes the summary.
        f.summary = out.substr(out.rfind('\n') + 1);
    }
    std::sort(seconds.begin(), seconds.end());
    // Of 5 rounds this is the third smallest; of 4 it is index 2, the larger of the two middle
    // values.
    f.median = seconds[seconds.size() / 2];
    f.worst = seconds.back();
    return f;
}

// atoi gives 0 for text that is no number, and the clamp lifts that to min: "--agents x" means 1
// agent, "--agents 900" means 500.
int Number(const char* text, int min, int max) {
    const int v = std::atoi(text);
    return std::clamp(v, min, max);
}

}  // namespace

int main(int argc, char** argv) {
    int agents = 100;
    int silent = 10;
    int timeout = 2;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--agents")
            agents = Number(argv[i + 1], 1, 500);
        else if (option == "--silent")
            silent = Number(argv[i + 1], 0, 500);
        else if (option == "--timeout")
            timeout = Number(argv[i + 1], 1, 60);
        else if (option == "--rounds")
            rounds = Number(argv[i + 1], 1, 100);
        else {
            std::fprintf(stderr,
                         "usage: zqm_bench_fleet [--agents N] [--silent S] "
                         "[--timeout SECONDS] [--rounds R]\n");
            return 2;
        }
    }
    // Keeps agents - silent, an index further down, from going below 0: --agents 4 with the
    // default of 10 silent ones gives 4.
    silent = std::min(silent, agents);
    const bool own = PrivateNetwork();
    // Declared before fleet so that the folder object is destroyed after the agents' process
    // objects.
    zqm::test::ScratchFolder scratch("bench-fleet");
    std::vector<Agent> fleet(static_cast<std::size_t>(agents));
    for (int i = 0; i < agents; ++i) {
        const std::uint16_t port =
            own ? static_cast<std::uint16_t>(kBasePort + i) : zqm::test::FreePort();
        if (!StartAgent(scratch, i, port, &fleet[static_cast<std::size_t>(i)])) {
            std::fprintf(stderr, "zqm_bench_fleet: agent %d did not start on port %u\n", i, port);
            return 1;
        }
    }
    std::string inventory = "[fleet]\n";
    for (int i = 0; i < agents; ++i) {
        inventory += "agent" + std::to_string(i) + " zqm_host=127.0.0.1 zqm_port=" +
                     std::to_string(fleet[static_cast<std::size_t>(i)].port) + "\n";
    }
    zqm::test::WriteFile(scratch.File("fleet.ini"), inventory);
    std::printf("%d agents on %s, zqm-manager --fleet --timeout %d status, %d rounds\n", agents,
                own ? "ports 41000 and up of a private loopback" : "free ports of this loopback",
                timeout, rounds);

    const std::vector<std::string> fleetStatus = {
        ZQM_MANAGER, "--fleet", "fleet.ini", "--timeout", std::to_string(timeout), "status"};
    // Measured while every agent still runs, because fleet[0] is itself among the silent ones when
    // silent equals agents.
    const Figures single = TimeStatus(
        {ZQM_MANAGER, "--port", std::to_string(fleet[0].port), "status"}, scratch.Text(), rounds);
    std::printf("  one agent, zqm-manager status:  median %.3f s, worst %.3f s\n", single.median,
                single.worst);
    const Figures all = TimeStatus(fleetStatus, scratch.Text(), rounds);
    std::printf("  all %3d answering:             median %.3f s, worst %.3f s (goal 2 s)  [%s]\n",
                agents, all.median, all.worst, all.summary.c_str());

    // The last ones stop and their ports accept without answering.
    std::vector<std::unique_ptr<zqm::test::FrameListener>> quiet;
    // With 100 agents and 10 silent this covers indices 90 to 99. quiet is declared outside the
    // loop so that the listeners last through the measurement below.
    for (int i = agents - silent; i < agents; ++i) {
        Agent& a = fleet[static_cast<std::size_t>(i)];
        // The agent has to be gone before the listener can take over its port, which the inventory
        // still names.
        a.process->Stop(20000);
        a.process.reset();
        quiet.push_back(std::make_unique<zqm::test::FrameListener>());
        if (!quiet.back()->Listen("127.0.0.1", a.port)) {
            std::fprintf(stderr, "zqm_bench_fleet: cannot listen at port %u\n", a.port);
            return 1;
        }
    }
    // Same command and inventory as before, so the difference is the silent agents' doing. With
    // --silent 0 this repeats the measurement above.
    const Figures some = TimeStatus(fleetStatus, scratch.Text(), rounds);
    std::printf("  %3d of them silent:            median %.3f s, worst %.3f s (goal %d s)  [%s]\n",
                silent, some.median, some.worst, timeout + 1, some.summary.c_str());
    for (Agent& a : fleet) {
        if (a.process != nullptr) a.process->Stop(20000);
    }
    return 0;
}
