// Update runs of ZQM_Agent against rsync on loopback, in the same run and on
// the same trees: one large file (first copy), many small files in folders
// of 100 (first copy), and both trees again when nothing changed. Then the
// agent's memory: idle, with many idle manager sessions, and its peak.
//
// The manager side is this program: it serves the source trees with the
// share server at a loopback address of its own, port 40901, and starts the
// runs with 0x201 over a management connection to the agent. rsync runs as a
// daemon on a free loopback port; its client copies with -a.
//
//   zqm_bench_transfer [--big-mib N] [--files N] [--file-kib N] [--sessions N]
//                      [--repeat N] [--agent PATH] [--no-rsync] [--keep DIR]
//                      [--cpus N] [--fetch-sessions N] [--agent-setting KEY=VALUE]
// Each case runs --repeat times, first copies into emptied folders, and the
// best time of each side is printed: the machine may be shared. --cpus pins
// the bench and every process it starts (the agent, rsync) to the first N
// CPUs it may run on. The agent fetches over --fetch-sessions connections
// (FetchSessions, default 4); --agent-setting adds a line to its [Agent]
// section (SpinWaitMicros=0, say). The last lines give each case's ratio
// against its goal: "goal NAME: R.RRx (<= G)".
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/config/SShareList.h"
#include "agent/protocol/ManagementMessages.h"
#include "agent/transfer/SShareServer.h"
#include "common/cli/CommandLine.h"
#include "platform/Cpus.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FrameClient.h"
#include "tests/support/FreePort.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int bigMiB = 400;
    int files = 10000;
    int fileKiB = 4;
    int sessions = 1000;
    int repeat = 3;
    std::string agent = ZQM_AGENT_PROGRAM;
    bool rsync = true;
    std::string keep;
    bool helpShown = false;  // --help: the text was printed, nothing runs
    int cpus = 0;            // 0: as started
    int fetchSessions = 4;
    std::vector<std::string> agentSettings;
};

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Fills a file with n pseudo-random bytes, creating its folders first. The same seed gives the
// same bytes, and the data is written in blocks of at most 1 MiB, so a large file does not need
// its size in memory.
void WriteBytes(const std::string& path, std::size_t n, std::uint32_t seed) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::uint32_t x = seed * 2654435761u + 1;
    while (n > 0) {
        const std::size_t k = std::min(n, block.size());
        for (std::size_t i = 0; i < k; i += 4) {
            x = x * 1103515245u + 12345u;
            // The generator yields four bytes a step and the last step is clipped: with k = 10 the
            // copies are 4, 4 and 2 bytes long.
            std::memcpy(&block[i], &x, std::min<std::size_t>(4, k - i));
        }
        out.write(block.data(), static_cast<std::streamsize>(k));
        n -= k;
    }
}

// Output and errors of the bench's children go to /dev/null; programs are
// looked up in PATH.
zqm::test::ChildOptions Quiet(const std::string& folder = "") {
    zqm::test::ChildOptions o;
    o.folder = folder;
    o.output = zqm::test::ChildStream::Discard;
    o.errors = zqm::test::ChildStream::Discard;
    o.searchPath = true;
    return o;
}

int Run(const std::vector<std::string>& args) {
    zqm::test::ChildProcess child(args, Quiet());
    return child.Started() ? child.Wait() : -1;
}

// A blocking management connection from a chosen local address.
class Manager {
public:
    bool Connect(std::uint16_t port, const std::string& from) {
        return m_client.Connect("127.0.0.1", port, from);
    }
    template <class Body>
    void Send(const Body& body) {
        if (!m_client.Send(body)) std::perror("send");
    }
    // 0x201, its answer, then the run-ended flag; the run's seconds or -1.
    double UpdateRun() {
        const auto start = Clock::now();
        Send(zqm::wire::TypeOnly(zqm::wire::kUpdateRequest));
        const auto answer = m_client.ReadType(zqm::wire::kUpdateResult, 30000);
        if (answer.size() != 3 || answer[2] != 0) return -1;
        for (;;) {
            const auto flag = m_client.ReadType(zqm::wire::kUpdateFlag, 600000);
            if (flag.size() != 3) return -1;
            if (flag[2] == 0) return Seconds(start);
        }
    }
    void SetItems(const std::vector<std::array<std::string, 3>>& items) {
        Send(zqm::wire::TypeOnly(zqm::wire::kClearUpdateList));
        for (const auto& [key, local, remote] : items)
            Send(zqm::wire::UpdateItemMessage(key, remote, local));
        Send(zqm::wire::TypeOnly(zqm::wire::kPing));
        m_client.ReadType(zqm::wire::kPingAnswer, 10000);
    }

private:
    zqm::test::FrameClient m_client;
};

long StatusKiB(int pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    }
    return -1;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](int& v) { return i + 1 < argc && (v = std::atoi(argv[++i])) > 0; };
        if (a == "--big-mib" && next(o.bigMiB)) continue;
        if (a == "--files" && next(o.files)) continue;
        if (a == "--file-kib" && next(o.fileKiB)) continue;
        if (a == "--sessions" && next(o.sessions)) continue;
        if (a == "--repeat" && next(o.repeat)) continue;
        if (a == "--cpus" && next(o.cpus)) continue;
        if (a == "--fetch-sessions" && next(o.fetchSessions)) continue;
        if (a == "--agent-setting" && i + 1 < argc) {
            o.agentSettings.push_back(argv[++i]);
            continue;
        }
        if (a == "--agent" && i + 1 < argc) {
            o.agent = argv[++i];
            continue;
        }
        if (a == "--keep" && i + 1 < argc) {
            o.keep = argv[++i];
            continue;
        }
        if (a == "--no-rsync") {
            o.rsync = false;
            continue;
        }
        if (a != "--help" && a != "-h") {
            zqm::PrintUsageError("zqm_bench_transfer", "unknown argument or missing value: " + a);
            return false;
        }
        std::printf(
            "usage: zqm_bench_transfer [--big-mib N] [--files N] [--file-kib N] [--sessions N]\n"
            "                          [--repeat N] [--agent PATH] [--no-rsync] [--keep DIR]\n"
            "                          [--cpus N] [--fetch-sessions N] [--agent-setting K=V]\n"
            "Update runs of ZQM_Agent beside rsync on loopback, and the agent's memory.\n"
            "Each case runs --repeat times (default 3; first copies into emptied folders);\n"
            "the best time of each side is printed.\n");
        o.helpShown = true;
        return true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc > 1 && zqm::IsVersionArgument(argv[1])) return zqm::PrintVersion("zqm_bench_transfer");
    if (!ParseOptions(argc, argv, o)) return 2;
    if (o.helpShown) return 0;
    signal(SIGPIPE, SIG_IGN);
    // The agent and rsync, started later, inherit the narrowed set.
    std::string error;
    if (o.cpus > 0 && !zqm::platform::KeepFirstCpus(o.cpus, &error)) {
        std::fprintf(stderr, "zqm_bench_transfer: --cpus %d: %s\n", o.cpus, error.c_str());
        return 2;
    }
    if (o.cpus > 0) std::printf("running on %d processors\n", zqm::platform::UsableCpuCount());
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    const fs::path root = o.keep.empty() ? fs::temp_directory_path() /
                                               ("zqm_bench_transfer_" + std::to_string(::getpid()))
                                         : fs::path(o.keep);
    fs::remove_all(root);
    const std::string src = (root / "src").string();
    std::printf("preparing: %d MiB file, %d files of %d KiB in folders of 100 ...\n", o.bigMiB,
                o.files, o.fileKiB);
    std::fflush(stdout);
    WriteBytes(src + "/big/big.bin", static_cast<std::size_t>(o.bigMiB) << 20, 1);
    for (int i = 0; i < o.files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/small/d%03d/f%05d.dat", i / 100, i);
        WriteBytes(src + name, static_cast<std::size_t>(o.fileKiB) << 10,
                   static_cast<std::uint32_t>(i + 7));
    }
    // Times of the source in whole seconds, a while ago, so that nothing
    // compares equal by chance.
    const auto past =
        std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::now()) -
        std::chrono::seconds(3600);
    for (const auto& e : fs::recursive_directory_iterator(src)) fs::last_write_time(e.path(), past);

    // The manager's side.
    const std::string managerAddress = "127.77." + std::to_string(::getpid() % 250 + 1) + ".9";
    zqm::SShareList shares;
    { std::ofstream(root / "shares.ini") << "Big|src/big\nSmall|src/small\n"; }
    shares.LoadShares((root / "shares.ini").string().c_str());
    zqm::SShareServer server(shares, root.string());
    zqm::SShareServerSettings serving;
    serving.listenAddress = managerAddress;
    if (!server.Start(serving, &error)) {
        std::fprintf(stderr, "zqm_bench_transfer: cannot serve at %s:40901: %s\n",
                     managerAddress.c_str(), error.c_str());
        return 1;
    }

    // The agent.
    const fs::path agentFolder = root / "agent";
    fs::create_directories(agentFolder / "Config");
    const std::uint16_t agentPort = zqm::test::FreePort();
    {
        std::ofstream ini(agentFolder / "Config/ZQM_Agent.ini");
        ini << "[Agent]\nPort=" << agentPort << "\nAllow=*\nLogFile=Log\\ZQM_Agent.log\n"
            << "FetchSessions=" << o.fetchSessions << "\n";
        for (const std::string& line : o.agentSettings) ini << line << "\n";
    }
    zqm::test::ChildProcess agent({o.agent}, Quiet(agentFolder.string()));
    Manager manager;
    bool connected = false;
    for (int i = 0; i < 200 && !connected; ++i) {
        ::usleep(20000);
        Manager probe;
        connected = probe.Connect(agentPort, managerAddress);
    }
    if (!agent.Started() || !connected || !manager.Connect(agentPort, managerAddress)) {
        std::fprintf(stderr, "zqm_bench_transfer: the agent %s did not start\n", o.agent.c_str());
        return 1;
    }
    const long idleKiB = StatusKiB(agent.Pid(), "VmRSS:");

    struct Case {
        const char* name;
        std::string goalName;
        std::vector<std::array<std::string, 3>> items;
        std::vector<std::pair<std::string, std::string>> rsync;  // module path, target
        bool firstCopy;
        double goal;
    };
    const std::vector<Case> cases = {
        {"large file, first copy",
         "update " + std::to_string(o.bigMiB) + " MiB first copy vs rsync",
         {{"big", "dst/big", "Big"}},
         {{"big/", "rsync/big/"}},
         true,
         0.8},
        {"small files, first copy",
         "update " + std::to_string(o.files) + " x " + std::to_string(o.fileKiB) +
             " KiB first copy vs rsync",
         {{"small", "dst/small", "Small"}},
         {{"small/", "rsync/small/"}},
         true,
         1.0},
        {"both, nothing changed",
         "update nothing changed vs rsync",
         {{"big", "dst/big", "Big"}, {"small", "dst/small", "Small"}},
         {{"big/", "rsync/big/"}, {"small/", "rsync/small/"}},
         false,
         0.5},
    };

    std::unique_ptr<zqm::test::ChildProcess> daemon;
    std::uint16_t rsyncPort = 0;
    if (o.rsync) {
        rsyncPort = zqm::test::FreePort();
        std::ofstream(root / "rsyncd.conf")
            << "use chroot = no\nlog file = " << (root / "rsyncd.log").string()
            << "\npid file = " << (root / "rsyncd.pid").string() << "\n[src]\npath = " << src
            << "\nread only = yes\n";
        daemon = std::make_unique<zqm::test::ChildProcess>(
            std::vector<std::string>{"rsync", "--daemon", "--no-detach", "--address=127.0.0.1",
                                     "--port=" + std::to_string(rsyncPort),
                                     "--config=" + (root / "rsyncd.conf").string()},
            Quiet());
        ::usleep(300000);
    }

    std::vector<double> ours(cases.size(), -1);
    std::vector<double> theirs(cases.size(), -1);
    auto best = [](double& slot, double t) {
        if (t >= 0 && (slot < 0 || t < slot)) slot = t;
    };
    int failures = 0;
    for (int round = 0; round < o.repeat; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (c.firstCopy) {
                for (const auto& item : c.items) fs::remove_all(agentFolder / item[1]);
                for (const auto& [module, target] : c.rsync) fs::remove_all(root / target);
            }
            manager.SetItems(c.items);
            const double t = manager.UpdateRun();
            if (t < 0) ++failures;
            best(ours[i], t);
            if (o.rsync) {
                const auto start = Clock::now();
                bool ok = true;
                for (const auto& [module, target] : c.rsync) {
                    fs::create_directories(root / target);
                    ok = ok &&
                         Run({"rsync", "-a",
                              "rsync://127.0.0.1:" + std::to_string(rsyncPort) + "/src/" + module,
                              (root / target).string()}) == 0;
                }
                best(theirs[i], ok ? Seconds(start) : -1);
            }
        }
    }
    std::printf("\n%-26s %12s %12s %8s %6s   (best of %d)\n", "case", "ZQM_Agent s", "rsync s",
                "ratio", "goal", o.repeat);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const double ratio = (ours[i] > 0 && theirs[i] > 0) ? ours[i] / theirs[i] : 0;
        std::printf("%-26s %12.3f %12.3f %8.2f %6.2f%s\n", cases[i].name, ours[i], theirs[i], ratio,
                    cases[i].goal, ratio > cases[i].goal ? "  over the goal" : "");
    }
    const long peakKiB = StatusKiB(agent.Pid(), "VmHWM:");

    // Idle manager sessions.
    std::vector<std::unique_ptr<Manager>> idle;
    const long beforeKiB = StatusKiB(agent.Pid(), "VmRSS:");
    for (int i = 0; i < o.sessions; ++i) {
        auto m = std::make_unique<Manager>();
        if (!m->Connect(agentPort, "127.0.0.1")) break;
        idle.push_back(std::move(m));
    }
    ::usleep(500000);
    const long withSessionsKiB = StatusKiB(agent.Pid(), "VmRSS:");
    std::printf(
        "\nagent memory: %ld KiB idle, %ld KiB peak over the runs, %ld KiB with %zu idle sessions "
        "(%.1f KiB each, goal 16)\n",
        idleKiB, peakKiB, withSessionsKiB, idle.size(),
        idle.empty()
            ? 0.0
            : static_cast<double>(withSessionsKiB - beforeKiB) / static_cast<double>(idle.size()));
    std::printf("served: %llu files, %llu bytes\n",
                static_cast<unsigned long long>(server.Counters().filesServed.load()),
                static_cast<unsigned long long>(server.Counters().bytesServed.load()));
    idle.clear();

    agent.Terminate();
    agent.Wait();
    if (daemon != nullptr) {
        daemon->Terminate();
        daemon->Wait();
    }
    server.Stop();
    if (o.keep.empty()) fs::remove_all(root);
    std::printf("\n");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const double ratio = (ours[i] > 0 && theirs[i] > 0) ? ours[i] / theirs[i] : 0;
        std::printf("goal %s: %.2fx (<= %.1f)\n", cases[i].goalName.c_str(), ratio, cases[i].goal);
    }
    return failures == 0 ? 0 : 1;
}
