// Round trip of one console command between two processes, beside a raw futex
// ping-pong between the same two processes in the same run.
//
// The parent is the agent's side. A forked child is the game server: blocks of
// raw ping-pong rounds alternate with blocks of console commands answered
// through the game-server library, so both figures see the same machine load.
// A third figure is the agent's side against the zqm-console tool ("serve").
//
//   zqm_bench_console [--rounds N] [--tool PATH | --no-tool]
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/console/SConsoleChannel.h"
#include "agent/console/zqm_console_server.h"
#include "bench/common/FutexPingPong.h"
#include "common/cli/CommandLine.h"
#include "tests/support/ChildProcess.h"

namespace {

using zqm::bench::PingPong;
using zqm::bench::Signal;
using zqm::bench::Take;

using Clock = std::chrono::steady_clock;
// Parent and child both loop over this count, so their blocks stay in step.
constexpr int kBlocks = 10;
constexpr const char* kCommand = "status players";

// Builds a record of a 4-byte length in host byte order, the text and a NUL. The length counts the
// NUL but not itself: the 14 characters of "status players" give a field of 15 and 19 bytes in
// all. The zero-filled vector supplies the NUL.
std::vector<std::uint8_t> CommandRecord(const char* command) {
    const std::size_t length = std::strlen(command);
    std::vector<std::uint8_t> record(length + 5, 0);
    const std::uint32_t field = static_cast<std::uint32_t>(length + 1);
    std::memcpy(record.data(), &field, 4);
    std::memcpy(record.data() + 4, command, length);
    return record;
}

// The game server's side of one command, with the library.
bool AnswerOne(zqm_console_server* server) {
    char command[2048];
    std::uint32_t length = 0;
    int got;
    // A result of 0 means no command yet and is tried again; a negative one ends the child's run.
    while ((got = zqm_console_server_wait(server, 1000, command, sizeof command, &length)) == 0) {
    }
    if (got < 0) return false;
    // Holds "echo:" plus the longest string that fits in command (5 + 2047 characters and the
    // NUL), so n is the length really written.
    char reply[2100];
    const int n = std::snprintf(reply, sizeof reply, "echo:%s", command);
    return zqm_console_server_answer(server, reply, static_cast<std::size_t>(n)) == 1;
}

// Must mirror main's loop exactly: per block, perBlock raw rounds and then perBlock commands, the
// warm-up block included. A different count on either side would leave one process waiting for the
// other. The return value becomes the exit status, and main takes anything but 0 as failure.
int Child(PingPong* shared, const std::string& service, int perBlock) {
    zqm_console_server* server = zqm_console_server_open(service.c_str());
    if (server == nullptr) return 3;
    for (int block = 0; block < kBlocks; ++block) {
        for (int i = 0; i < perBlock; ++i) {
            // The reverse of the parent's order: the parent signals ping first, so the child has
            // to wait before it answers.
            Take(&shared->ping);
            Signal(&shared->pong);
        }
        for (int i = 0; i < perBlock; ++i) {
            if (!AnswerOne(server)) return 4;
        }
    }
    zqm_console_server_close(server);
    return 0;
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Figures {
    double median;
    double p99;
};

Figures Summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples[static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1))];
    };
    return {at(0.5), at(0.99)};
}

bool TimedCommand(zqm::SConsoleChannel& agent, const std::vector<std::uint8_t>& record,
                  std::vector<double>* samples) {
    const auto start = Clock::now();
    const bool ok = agent.Write(0, record.data(), record.size());
    char answer[1024];
    agent.ReadRecord(nullptr, answer, sizeof answer);
    const auto end = Clock::now();
    if (samples != nullptr) samples->push_back(Micros(end - start));
    return ok;
}

// The agent's side against "zqm-console serve": false when the tool cannot run.
bool MeasureTool(const std::string& tool, const std::string& service, int count,
                 std::vector<double>* samples) {
    zqm::test::ChildProcess server(
        {tool, "serve", service, "--quiet", "--count", std::to_string(count + 100)});
    if (!server.Started()) return false;
    const std::string line = server.ReadLine(-1);
    bool ok = line == "serving " + service;
    zqm::SConsoleChannel agent;
    ok = ok &&
         agent.Open(service.c_str(), zqm::SConsoleChannel::kBlockSize, zqm::ConsoleSide::Agent);
    const auto record = CommandRecord(kCommand);
    for (int i = 0; ok && i < 100; ++i) ok = TimedCommand(agent, record, nullptr);  // warm-up
    for (int i = 0; ok && i < count; ++i) ok = TimedCommand(agent, record, samples);
    if (!ok) server.Terminate();
    server.Wait();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 20000;
    std::string tool = ZQM_CONSOLE_TOOL;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf(
                "Usage: zqm_bench_console [--rounds N] [--tool PATH | --no-tool]\n"
                "Measures the round trip of one console command between two processes\n"
                "(agent side in this process, game server side in a child through the\n"
                "game-server library, and against 'zqm-console serve', the one built\n"
                "beside this program unless --tool names another or --no-tool)\n"
                "beside a raw futex ping-pong between the same two processes.\n"
                "Prints median and 99th percentile in microseconds. Default N: 20000.\n");
            return 0;
        }
        if (zqm::IsVersionArgument(a.c_str())) return zqm::PrintVersion("zqm_bench_console");
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (a == "--tool" && i + 1 < argc) {
            tool = argv[++i];
        } else if (a == "--no-tool") {
            tool.clear();
        } else {
            return zqm::PrintUsageError("zqm_bench_console",
                                        "unknown argument or missing value: " + a);
        }
    }
    if (rounds < kBlocks) rounds = kBlocks;
    const int perBlock = rounds / kBlocks;
    const std::string service = "bench_console_" + std::to_string(::getpid());

    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 1;
    auto* shared = static_cast<PingPong*>(page);
    shared->ping = shared->pong = 0;

    zqm::SConsoleChannel agent;
    if (!agent.Open(service.c_str(), zqm::SConsoleChannel::kBlockSize, zqm::ConsoleSide::Agent)) {
        std::fprintf(stderr, "zqm_bench_console: cannot open the console channel %s\n",
                     service.c_str());
        return 1;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(Child(shared, service, perBlock));

    std::vector<double> raw;
    std::vector<double> channel;
    raw.reserve(static_cast<std::size_t>(rounds));
    channel.reserve(static_cast<std::size_t>(rounds));
    const auto record = CommandRecord(kCommand);
    bool ok = true;
    for (int block = 0; block < kBlocks && ok; ++block) {
        for (int i = 0; i < perBlock; ++i) {
            const auto start = Clock::now();
            Signal(&shared->ping);
            Take(&shared->pong);
            const auto end = Clock::now();
            if (block > 0) raw.push_back(Micros(end - start));  // the first block warms up
        }
        for (int i = 0; i < perBlock && ok; ++i)
            ok = TimedCommand(agent, record, block > 0 ? &channel : nullptr);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr,
                     "zqm_bench_console: the game server child failed (a command got no answer)\n");
        return 1;
    }

    const Figures r = Summarise(raw);
    const Figures c = Summarise(channel);
    std::printf("console round trip between two processes, %zu samples each (microseconds)\n",
                raw.size());
    std::printf("%-40s %10s %10s\n", "", "median", "p99");
    std::printf("%-40s %10.2f %10.2f\n", "raw futex ping-pong", r.median, r.p99);
    std::printf("%-40s %10.2f %10.2f\n", "console command (game-server library)", c.median, c.p99);
    if (!tool.empty()) {
        std::vector<double> viaTool;
        if (MeasureTool(tool, service + "_tool", static_cast<int>(channel.size()), &viaTool)) {
            const Figures t = Summarise(viaTool);
            std::printf("%-40s %10.2f %10.2f\n", "console command (zqm-console serve)", t.median,
                        t.p99);
        } else {
            std::printf("%-40s %s\n", "console command (zqm-console serve)",
                        "could not run the tool");
        }
    }
    std::printf("median ratio library/raw: %.2f (goal: at most 2.00)\n", c.median / r.median);
    return 0;
}
