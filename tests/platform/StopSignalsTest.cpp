// The stop signals, in the test's own process (each test runs in a process
// of its own, so the blocked set and the handlers go with it).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/StopSignals.h"

using namespace zqm::platform;

namespace {

TEST(StopSignalsTest, BlockedSignalsWaitForTheWaiterAndBrokenPipesFailTheWrite) {
    BlockStopSignals();
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        ASSERT_EQ(::raise(signalNumber), 0);  // pending, not delivered
        EXPECT_EQ(WaitForStopSignal(), signalNumber);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1) << "the process is not ended by SIGPIPE";
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

std::atomic<int> g_seen{0};
void Seen(int signalNumber) { g_seen.store(signalNumber); }

TEST(StopSignalsTest, AHandlerSeesEachStopSignal) {
    SetStopHandler(Seen);
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        g_seen.store(0);
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_EQ(g_seen.load(), signalNumber);
    }
}

}  // namespace
