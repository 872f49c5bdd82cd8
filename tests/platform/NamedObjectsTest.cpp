#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"
#include "platform/Time.h"
#include "tests/support/ChildProcess.h"

using namespace zqm::platform;
using zqm::test::ChildProcess;

namespace {

// The pid keeps concurrent runs apart and the counter keeps calls within one run apart, as in
// "Global\zqmtest_local_4242_1". The counter is not synchronised, so take names on the test's own
// thread.
std::string UniqueName(const char* what) {
    static int counter = 0;
    return std::string("Global\\zqmtest_") + what + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(++counter);
}

ChildProcess Helper(std::vector<std::string> args) {
    args.insert(args.begin(), ZQM_NAMED_OBJECT_HELPER);
    return ChildProcess(args);
}

// What a fresh process sees for the name right now.
std::string Probe(const std::string& kind, const std::string& name) {
    // Hold mode creates the name if it is free, so "1" means nobody had it and "2" means somebody
    // did. Closing stdin and waiting for the exit makes sure that the probe's own handle is gone
    // before the caller goes on.
    ChildProcess probe = Helper({"hold", kind, name});
    const std::string seen = probe.ReadLine();
    probe.CloseStdin();
    probe.Wait();
    return seen;
}

TEST(NamedObjects, CreatedThenOpenedWithinOneProcess) {
    const std::string name = UniqueName("local");
    NamedMutex a, b;
    EXPECT_EQ(a.CreateOrOpen(name), OpenResult::Created);
    EXPECT_EQ(b.CreateOrOpen(name), OpenResult::Opened);
    a.Close();
    EXPECT_TRUE(b.IsOpen());
    NamedMutex c;
    EXPECT_EQ(c.CreateOrOpen(name), OpenResult::Opened) << "b still holds it";
    b.Close();
    c.Close();
    NamedMutex d;
    EXPECT_EQ(d.CreateOrOpen(name), OpenResult::Created) << "gone with the last handle";
}

TEST(NamedObjects, NameLengthLimit) {
    const std::string ok = "Global\\" + std::string(248, 'n') + std::to_string(::getpid());
    // The 7 characters of the prefix and 248 more make 255, which is accepted; one more is refused
    // for events and shared memory alike.
    const std::string exact = ok.substr(0, 7 + 248);
    NamedEvent e;
    EXPECT_NE(e.CreateOrOpen(exact), OpenResult::Failed);
    e.Close();
    NamedEvent f;
    EXPECT_EQ(f.CreateOrOpen(exact + "x"), OpenResult::Failed);
    EXPECT_FALSE(f.IsOpen());
    SharedMemory s;
    EXPECT_EQ(s.CreateOrOpen(exact + "x", 16), OpenResult::Failed);
}

TEST(NamedObjects, OpenOnlyFailsWhenAbsent) {
    const std::string name = UniqueName("openonly");
    NamedEvent e;
    EXPECT_FALSE(e.Open(name));
    SharedMemory s;
    EXPECT_FALSE(s.Open(name));
    NamedMutex m;
    EXPECT_FALSE(m.Open(name));
    EXPECT_EQ(Probe("event", name), "1") << "a failed open must not leave the object behind";

    NamedEvent creator;
    ASSERT_EQ(creator.CreateOrOpen(name), OpenResult::Created);
    // In open mode the helper prints the bool from Open, so "1" means opened here, not created as
    // in hold mode. The creator has to stay open meanwhile, because the helper will not make the
    // event itself.
    ChildProcess opener = Helper({"open", "event", name});
    EXPECT_EQ(opener.ReadLine(), "1");
}

TEST(NamedObjects, ProbeSeesExistingWhileAnotherProcessHoldsIt) {
    for (const char* kind : {"mutex", "event", "shm"}) {
        SCOPED_TRACE(kind);
        const std::string name = UniqueName(kind);
        ChildProcess holder = Helper({"hold", kind, name});
        ASSERT_EQ(holder.ReadLine(), "1");
        EXPECT_EQ(Probe(kind, name), "2");
        holder.CloseStdin();
        EXPECT_EQ(holder.Wait(), 0);
        EXPECT_EQ(Probe(kind, name), "1");
    }
}

TEST(NamedObjects, ObjectOfAKilledHolderStartsAfresh) {
    const std::string name = UniqueName("killed");
    {
        ChildProcess holder = Helper({"hold", "shm", name});
        ASSERT_EQ(holder.ReadLine(), "1");
        SharedMemory mine;
        ASSERT_EQ(mine.CreateOrOpen(name, 2048), OpenResult::Opened);
        std::memcpy(mine.Data(), "stale", 6);
        // With this handle closed, the killed helper is the last holder. Were it still open, the
        // block would live on and the later call would find it instead of making a fresh one.
        mine.Close();
        holder.Kill();
        holder.Wait();
    }
    SharedMemory fresh;
    ASSERT_EQ(fresh.CreateOrOpen(name, 2048), OpenResult::Created);
    EXPECT_EQ(fresh.Size(), 2048u);
    EXPECT_EQ(static_cast<const char*>(fresh.Data())[0], '\0') << "leftover content survived";

    const std::string mutexName = UniqueName("killedmutex");
    ChildProcess holder = Helper({"hold", "mutex", mutexName});
    ASSERT_EQ(holder.ReadLine(), "1");
    holder.Kill();
    holder.Wait();
    EXPECT_EQ(Probe("mutex", mutexName), "1");
}

TEST(NamedObjects, SetWakesExactlyOneWaiter) {
    const std::string name = UniqueName("one");
    NamedEvent event;
    ASSERT_NE(event.CreateOrOpen(name), OpenResult::Failed);
    ChildProcess a = Helper({"wait", name, "1500"});
    ChildProcess b = Helper({"wait", name, "1500"});
    ASSERT_EQ(a.ReadLine(), "ready");
    ASSERT_EQ(b.ReadLine(), "ready");
    SleepMs(100);  // let both block in their wait
    ASSERT_TRUE(event.Set());
    const std::string ra = a.ReadLine();
    const std::string rb = b.ReadLine();
    // Each comparison counts as 0 or 1, so the sums demand one winner and one loser, whichever
    // process wins. The 1500 ms limit outlasts the pause above and still lets the loser finish by
    // itself.
    EXPECT_EQ((ra == "signalled") + (rb == "signalled"), 1) << ra << " / " << rb;
    EXPECT_EQ((ra == "timeout") + (rb == "timeout"), 1) << ra << " / " << rb;
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout) << "auto-reset: the set was consumed";
}

TEST(NamedObjects, WaitTimesOutAndResetWithdrawsASet) {
    const std::string name = UniqueName("timeout");
    NamedEvent event;
    ASSERT_EQ(event.CreateOrOpen(name), OpenResult::Created);
    const std::uint32_t start = TickCount();
    EXPECT_EQ(event.Wait(150), WaitResult::Timeout);
    EXPECT_GE(TickCount() - start, 150u);

    ASSERT_TRUE(event.Set());
    ASSERT_TRUE(event.Reset());
    ChildProcess waiter = Helper({"wait", name, "200"});
    ASSERT_EQ(waiter.ReadLine(), "ready");
    EXPECT_EQ(waiter.ReadLine(), "timeout");

    ASSERT_TRUE(event.Set());
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled) << "a set stays until taken";
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
}

TEST(NamedObjects, ThreadsOfOneProcessShareTheEvent) {
    const std::string name = UniqueName("threads");
    NamedEvent setter;
    ASSERT_NE(setter.CreateOrOpen(name), OpenResult::Failed);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            NamedEvent mine;
            if (mine.CreateOrOpen(name) == OpenResult::Opened &&
                mine.Wait(5000) == WaitResult::Signalled) {
                ++woken;
            }
        });
    }
    // An auto-reset event remembers that it is set, not how often, so four sets in quick
    // succession could wake fewer than four threads. The pause gives a thread time to take each
    // one.
    for (int i = 0; i < 4; ++i) {
        SleepMs(20);
        setter.Set();
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(NamedObjects, MutexOwnershipAcrossThreads) {
    const std::string name = UniqueName("own");
    NamedMutex mine;
    ASSERT_EQ(mine.CreateOrOpen(name, true), OpenResult::Created);
    EXPECT_EQ(mine.Lock(0), WaitResult::Signalled) << "recursive like a Windows mutex";
    std::thread other([&] {
        NamedMutex theirs;
        // Asking for ownership of a mutex that already exists does not grant it: the call reports
        // Opened and the lock then times out, since ownership belongs to the thread and not to the
        // process.
        ASSERT_EQ(theirs.CreateOrOpen(name, true), OpenResult::Opened);
        EXPECT_EQ(theirs.Lock(50), WaitResult::Timeout);
    });
    other.join();
    // Two releases are due, one for the ownership taken on creation and one for the recursive
    // lock; after just one the next thread would still time out.
    EXPECT_TRUE(mine.Unlock());
    EXPECT_TRUE(mine.Unlock());
    std::thread again([&] {
        NamedMutex theirs;
        ASSERT_EQ(theirs.CreateOrOpen(name), OpenResult::Opened);
        EXPECT_EQ(theirs.Lock(50), WaitResult::Signalled);
        EXPECT_TRUE(theirs.Unlock());
    });
    again.join();
}

TEST(NamedObjects, MutexOfAKilledOwnerIsHandedOnAsAbandoned) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP()
        << "the thread sanitizer does not follow a robust mutex taken over from a dead process";
#endif
    const std::string name = UniqueName("abandoned");
    NamedMutex mine;
    ASSERT_EQ(mine.CreateOrOpen(name), OpenResult::Created);
    ChildProcess owner = Helper({"lock", name});
    ASSERT_EQ(owner.ReadLine(), "locked");
    EXPECT_EQ(mine.Lock(0), WaitResult::Timeout);
    owner.Kill();
    owner.Wait();
    EXPECT_EQ(mine.Lock(5000), WaitResult::Abandoned);
    EXPECT_TRUE(mine.Unlock());
    EXPECT_EQ(mine.Lock(0), WaitResult::Signalled);
    EXPECT_TRUE(mine.Unlock());
}

// The console channel's pattern: one block and two events, either side first.
void ExchangeOverChannel(bool serverFirst) {
    const std::string name = UniqueName(serverFirst ? "chan_sf" : "chan_af");
    SharedMemory block;
    NamedEvent command;
    NamedEvent answer;
    std::unique_ptr<ChildProcess> child;
    auto startServer = [&] {
        child = std::make_unique<ChildProcess>(
            std::vector<std::string>{ZQM_NAMED_OBJECT_HELPER, "serve", name});
        ASSERT_EQ(child->ReadLine(), "ready");
    };
    if (serverFirst) startServer();
    const OpenResult r = block.CreateOrOpen(name + "_SM", 2048);
    ASSERT_EQ(r, serverFirst ? OpenResult::Opened : OpenResult::Created);
    ASSERT_NE(command.CreateOrOpen(name + "_CMD"), OpenResult::Failed);
    ASSERT_NE(answer.CreateOrOpen(name + "_ANS"), OpenResult::Failed);
    if (!serverFirst) startServer();
    // The text must be in the block before the event is set, since the server reads it as soon as
    // it wakes. The server likewise sets the answer after its upper-casing, so the block is
    // complete when the wait returns.
    std::strcpy(static_cast<char*>(block.Data()), "status");
    ASSERT_TRUE(command.Set());
    ASSERT_EQ(answer.Wait(10000), WaitResult::Signalled);
    EXPECT_STREQ(static_cast<const char*>(block.Data()), "STATUS");
}

TEST(NamedObjects, TwoProcessesShareOneChannelInEitherOrder) {
    ExchangeOverChannel(true);
    ExchangeOverChannel(false);
}

}  // namespace
