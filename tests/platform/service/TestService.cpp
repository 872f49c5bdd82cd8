// zqm_test_service: a service program for the tests of the local service
// manager, the service control and the service window. It reports its states
// through ServiceStatusReporter and can be told to linger in each pending or
// paused state:
//   --start-pending MS   report START_PENDING for MS, then RUNNING
//   --pause-pending MS   once running, report PAUSE_PENDING for MS, then PAUSED
//   --paused MS          once running (or paused), stay PAUSED for MS, then RUNNING
//   --stop-pending MS    on SIGTERM report STOP_PENDING for MS, then end
//   --wait-hint MS       wait hint reported with pending states (default: their time)
//   --silent             report nothing (a plain process)
//   --exit-after MS      end by itself after MS
// A time of -1 means for ever.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ServiceStatusReporter.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnTerm(int) { g_stop = 1; }

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Nap() {
    timespec ts{0, 2 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

struct Options {
    long startPending = 0;
    long pausePending = 0;
    long paused = 0;
    bool pausedGiven = false;
    long stopPending = 0;
    long waitHint = -2;
    bool silent = false;
    long exitAfter = -1;
};

zqm::platform::ServiceStatusReporter g_reporter;
Options g_options;
long long g_started = 0;

void Report(std::uint32_t state, long stayMs) {
    std::printf("zqm_test_service: %s\n", state == 1   ? "STOPPED"
                                          : state == 2 ? "START_PENDING"
                                          : state == 3 ? "STOP_PENDING"
                                          : state == 4 ? "RUNNING"
                                          : state == 6 ? "PAUSE_PENDING"
                                                       : "PAUSED");
    std::fflush(stdout);
    if (!g_options.silent) {
        const long hint = g_options.waitHint != -2 ? g_options.waitHint : (stayMs > 0 ? stayMs : 0);
        g_reporter.Report(state, static_cast<std::uint32_t>(hint));
    }
}

// Waits the given time (-1: for ever); false when a stop arrived or the
// process is to end by itself.
bool Stay(long ms) {
    const long long until = NowMs() + ms;
    while (ms < 0 || NowMs() < until) {
        if (g_stop || (g_options.exitAfter >= 0 && NowMs() - g_started >= g_options.exitAfter)) {
            return false;
        }
        Nap();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0L; };
        if (std::strcmp(a, "--start-pending") == 0) {
            g_options.startPending = next();
        } else if (std::strcmp(a, "--pause-pending") == 0) {
            g_options.pausePending = next();
        } else if (std::strcmp(a, "--paused") == 0) {
            g_options.paused = next();
            g_options.pausedGiven = true;
        } else if (std::strcmp(a, "--stop-pending") == 0) {
            g_options.stopPending = next();
        } else if (std::strcmp(a, "--wait-hint") == 0) {
            g_options.waitHint = next();
        } else if (std::strcmp(a, "--exit-after") == 0) {
            g_options.exitAfter = next();
        } else if (std::strcmp(a, "--silent") == 0) {
            g_options.silent = true;
        } else if (std::strcmp(a, "--help") == 0) {
            std::printf(
                "usage: zqm_test_service [--start-pending MS] [--pause-pending MS] [--paused MS]\n"
                "                        [--stop-pending MS] [--wait-hint MS] [--silent] "
                "[--exit-after MS]\n");
            return 0;
        } else {
            std::fprintf(stderr, "zqm_test_service: unknown option '%s'\n", a);
            return 2;
        }
    }
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    g_started = NowMs();
    {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) {
            std::printf("zqm_test_service: cwd %s\n", cwd);
        }
    }
    g_reporter.Open();

    bool go = true;
    if (g_options.startPending != 0) {
        Report(2, g_options.startPending);
        go = Stay(g_options.startPending);
    }
    if (go && g_options.pausePending != 0) {
        Report(6, g_options.pausePending);
        go = Stay(g_options.pausePending);
        if (go) {
            Report(7, g_options.paused);
            go = Stay(g_options.pausedGiven ? g_options.paused : -1);
        }
    } else if (go && g_options.pausedGiven) {
        Report(7, g_options.paused);
        go = Stay(g_options.paused);
    }
    if (go) {
        Report(4, 0);
        Stay(-1);
    }
    if (g_stop && g_options.stopPending != 0) {
        Report(3, g_options.stopPending);
        const long long until = NowMs() + g_options.stopPending;
        while (g_options.stopPending < 0 || NowMs() < until) {
            Nap();
        }
    }
    Report(1, 0);
    return 0;
}
