// One refresh of the service window's eight rows when every service is
// settled (three running, three stopped, two not installed), on the
// offscreen platform against the local service manager in a private folder.
// Goal: well under 5 ms (the window refreshes once a second).
//   zqm_bench_service_window [--test-service PATH] [benchmark options]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/catalogue/ServiceWindowRow.h"
#include "agent/control/SServiceControl.h"
#include "agent/window/CDlgServiceAgent.h"
#include "common/cli/CommandLine.h"
#include "platform/ServiceManager.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace zqm;

// Folder of the service manager. main sets it before SetUpServices, and the setup, both benchmarks
// and the teardown open the same one through it.
std::string g_root;
const char* g_testService = ZQM_TEST_SERVICE;

// Stops at the first failure and leaves the services started so far running, so the caller must
// run TearDownServices after a false result as well.
bool SetUpServices() {
    platform::ServiceManager manager(g_root);
    if (manager.Open() != platform::kErrorSuccess) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {  // rows 0-5 installed, rows 6 and 7 not
        platform::ServiceConfig config;
        config.name = g_ServiceWindowRows[i].key;
        config.displayName = g_ServiceWindowRows[i].displayName;
        // The quotes are part of the stored value and keep a program path with spaces in one
        // piece.
        config.binaryPath = std::string("\"") + g_testService + "\"";
        if (manager.Create(config) != platform::kErrorSuccess) {
            return false;
        }
        // Even rows 0, 2 and 4 are started; rows 1, 3 and 5 are created but stay stopped.
        if (i % 2 == 0 && manager.Start(config.name) != platform::kErrorSuccess) {
            return false;
        }
    }
    // Wait until the three started ones have reported running themselves.
    for (int round = 0; round < 2500; ++round) {
        // Counted anew in each round. With 2500 rounds and a pause of 2 ms the wait gives up after
        // about five seconds.
        int running = 0;
        for (int i = 0; i < 6; i += 2) {
            std::string key = g_ServiceWindowRows[i].key;
            for (char& c : key) {
                // The service's folder is looked up under the key in lower case. The cast to
                // unsigned char is needed because tolower is undefined for negative char values.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            // The existence of the status file counts as the report; its content is not read.
            running += std::filesystem::exists(g_root + "/services/" + key + "/status");
        }
        if (running == 3) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Stops rows 0, 2 and 4, the ones SetUpServices starts. Results are ignored, so one failed stop
// does not keep the others from being tried.
void TearDownServices() {
    platform::ServiceManager manager(g_root);
    if (manager.Open() == platform::kErrorSuccess) {
        for (int i = 0; i < 6; i += 2) {
            platform::ServiceStatus status;
            manager.Stop(g_ServiceWindowRows[i].key, &status);
        }
    }
}

void BM_RefreshEightSettledRows(benchmark::State& state) {
    const SServiceControl control(nullptr, g_root);
    ServiceWindowRow rows[kServiceWindowRowCount];
    // The window gets its own copy of the rows, apart from the table the other functions take
    // their keys from. The copy takes sizeof rows bytes, so the table must hold at least
    // kServiceWindowRowCount plain, byte-copyable rows.
    std::memcpy(rows, g_ServiceWindowRows, sizeof rows);
    // Built once outside the loop, so that the refresh is timed without the window's construction.
    CDlgServiceAgent window(control, "/nonexistent", rows);
    for (auto _ : state) {
        window.Refresh();
    }
    state.counters["rows"] = kServiceWindowRowCount;
}
BENCHMARK(BM_RefreshEightSettledRows)->Unit(benchmark::kMillisecond);

// The cost of a single state query on row 0, a running service, to set beside the refresh of all
// eight rows.
void BM_QueryOneRunningService(benchmark::State& state) {
    const SServiceControl control(nullptr, g_root);
    for (auto _ : state) {
        benchmark::DoNotOptimize(control.QueryServiceStateForWindow(g_ServiceWindowRows[0].key));
    }
}
BENCHMARK(BM_QueryOneRunningService)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && zqm::IsVersionArgument(argv[1]))
        return zqm::PrintVersion("zqm_bench_service_window");
    for (int i = 1; i + 1 < argc; ++i) {
        // The option stays in argv, and benchmark::Initialize leaves arguments it does not know
        // alone. If it is given twice, the last value wins.
        if (std::strcmp(argv[i], "--test-service") == 0) {
            g_testService = argv[i + 1];
        }
    }
    // Must come before the QApplication, which picks its platform plugin when it is constructed;
    // this lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Removed with the services' files when main returns.
    const zqm::test::ScratchFolder folder("bench-scm");
    g_root = folder.File("scm");
    if (!SetUpServices()) {
        std::fprintf(
            stderr,
            "zqm_bench_service_window: cannot set up the services in %s (test service %s)\n",
            g_root.c_str(), g_testService);
        // Setup may have failed after starting some services; they are stopped before the folder
        // goes away.
        TearDownServices();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs before the return, since the folder's destructor then removes the files the service
    // manager works with.
    TearDownServices();
    return 0;
}
