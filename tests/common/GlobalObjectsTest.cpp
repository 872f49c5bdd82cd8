/*
 * Checks the helpers that create and open mutexes, events and shared memory under "Global\" names,
 * and those that save and change the working directory. Named objects are visible to other
 * processes, so the tests take fresh names from UniqueName. A helper program plays the other
 * process: it reports its result in one line, which a test reads before going on, so that the
 * order of the two processes is fixed. The working directory belongs to the whole process, so its
 * test goes back to the starting folder at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/fs/WorkingDirectory.h"
#include "common/named/GlobalObjects.h"
#include "platform/Files.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace zqm;
using zqm::test::ChildProcess;

namespace {

// The process number keeps test programs that run at the same time apart, and the counter keeps
// names within one process apart. In process 812 a first call with "ev" gives "zqmtest_ev_812_1".
std::string UniqueName(const char* what) {
    static int counter = 0;
    return std::string("zqmtest_") + what + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(++counter);
}

TEST(GlobalObjects, MutexCreatedExistedAndReleased) {
    const std::string name = UniqueName("mutex");
    GlobalMutexHolder first;
    EXPECT_EQ(CreateGlobalMutex(name.c_str(), false, first), kGlobalMutexCreated);
    EXPECT_TRUE(first.IsHeld());

    GlobalMutexHolder second;
    // An existing mutex leaves the holder empty, which is why the same holder can be used again
    // after the release below.
    EXPECT_EQ(CreateGlobalMutex(name.c_str(), false, second), kGlobalMutexExisted);
    EXPECT_FALSE(second.IsHeld()) << "the handle of an existing mutex is closed at once";

    // The name lives under "Global\": the platform object of that full name is it.
    platform::NamedMutex direct;
    // Closed again straight after the check, since on Windows an open handle keeps the name alive
    // and the last creation in this test would then find it existing.
    EXPECT_TRUE(direct.Open("Global\\" + name));
    direct.Close();

    // Another process probing while we hold it sees "already existed".
    ChildProcess probe({ZQM_NAMED_OBJECT_HELPER, "hold", "mutex", "Global\\" + name});
    // The helper prints "2" for a mutex that existed and "1" for one it created. It has to be gone
    // before first is released, or its own handle could keep the name in use.
    EXPECT_EQ(probe.ReadLine(), "2");
    probe.CloseStdin();
    probe.Wait();

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_EQ(CreateGlobalMutex(name.c_str(), false, second), kGlobalMutexCreated);
    EXPECT_TRUE(second.IsHeld());
}

TEST(GlobalObjects, ProbeFromAnotherProcessWhileItHoldsTheMutex) {
    const std::string name = UniqueName("held");
    ChildProcess holder({ZQM_NAMED_OBJECT_HELPER, "hold", "mutex", "Global\\" + name});
    // Reading the line is also the signal that the helper has made the mutex; probing earlier
    // could win the race and create it here.
    ASSERT_EQ(holder.ReadLine(), "1");
    GlobalMutexHolder mine;
    EXPECT_EQ(CreateGlobalMutex(name.c_str(), false, mine), kGlobalMutexExisted);
    // Killed, the helper gets no chance to release anything itself, so the name must go away with
    // the process. Wait makes sure the process has ended before the next probe.
    holder.Kill();
    holder.Wait();
    // This also shows that the earlier probe kept no handle in this process, as that would make
    // the answer "existed".
    EXPECT_EQ(CreateGlobalMutex(name.c_str(), false, mine), kGlobalMutexCreated);
}

TEST(GlobalObjects, NamesLongerThan248AreRefused) {
    const std::string base = UniqueName("len");
    // Fills the name up to exactly 248 characters: a base of 20 gets 228 times 'x'. The base must
    // not be longer than 248, or the unsigned subtraction would wrap.
    const std::string ok = base + std::string(248 - base.size(), 'x');
    const std::string tooLong = ok + "x";
    GlobalMutexHolder holder;
    EXPECT_EQ(CreateGlobalMutex(ok.c_str(), false, holder), kGlobalMutexCreated);
    GlobalMutexHolder refused;
    EXPECT_EQ(CreateGlobalMutex(tooLong.c_str(), false, refused), kGlobalMutexFailed);
    EXPECT_FALSE(refused.IsHeld());
    // A null name is answered with the same failure as one that is too long.
    EXPECT_EQ(CreateGlobalMutex(nullptr, false, refused), kGlobalMutexFailed);

    // Windows keeps one namespace for every kind of object: each kind gets
    // a name of its own, of the same length.
    const auto ofKind = [](std::string name, char kind) {
        // Works on a copy and swaps only the last character, so the length under test stays 248 or
        // 249 while the mutex, event and block names differ.
        name.back() = kind;
        return name;
    };
    platform::NamedEvent event;
    EXPECT_EQ(CreateGlobalEvent(ofKind(tooLong, 'e').c_str(), event), platform::OpenResult::Failed);
    EXPECT_EQ(CreateGlobalEvent(ofKind(ok, 'e').c_str(), event), platform::OpenResult::Created);
    platform::SharedMemory block;
    EXPECT_EQ(CreateGlobalSharedMemory(ofKind(tooLong, 'b').c_str(), 2048, block),
              platform::OpenResult::Failed);
    EXPECT_FALSE(OpenGlobalSharedMemory(ofKind(tooLong, 'b').c_str(), block));
    EXPECT_EQ(CreateGlobalSharedMemory(ofKind(ok, 'b').c_str(), 2048, block),
              platform::OpenResult::Created);
    std::string full;
    EXPECT_FALSE(MakeGlobalObjectName(tooLong.c_str(), full));
    EXPECT_TRUE(MakeGlobalObjectName(ok.c_str(), full));
    // The limit counts the name without its prefix: 7 characters of "Global\" and 248 of the name
    // make 255.
    EXPECT_EQ(full, "Global\\" + ok);
}

TEST(GlobalObjects, EventsAndBlocksOpenOnlyWhenPresent) {
    const std::string name = UniqueName("ev");
    platform::NamedEvent opened;
    // Opening must not create: the creation that follows has to report Created, not an existing
    // object.
    EXPECT_FALSE(OpenGlobalEvent(name.c_str(), opened));
    platform::NamedEvent created;
    ASSERT_EQ(CreateGlobalEvent(name.c_str(), created), platform::OpenResult::Created);
    EXPECT_TRUE(OpenGlobalEvent(name.c_str(), opened));
    EXPECT_TRUE(created.Set());
    // Set through one object and seen through the other, so both stand for the same event. The
    // signal is already there, so no waiting time is needed.
    EXPECT_EQ(opened.Wait(0), platform::WaitResult::Signalled);

    const std::string block = name + "-block";  // one namespace for all kinds on Windows
    platform::SharedMemory a, b;
    EXPECT_FALSE(OpenGlobalSharedMemory(block.c_str(), b));
    ASSERT_EQ(CreateGlobalSharedMemory(block.c_str(), 2048, a), platform::OpenResult::Created);
    // ASSERT, since the lines below read through b's memory and would be meaningless without a
    // mapping.
    ASSERT_TRUE(OpenGlobalSharedMemory(block.c_str(), b));
#ifdef _WIN32
    // Wine reports the size of a mapping in whole pages.
    EXPECT_GE(b.Size(), 2048u);
#else
    EXPECT_EQ(b.Size(), 2048u);
#endif
    // 2047 is the last byte of the 2048 asked for, so this shows both that the full length can be
    // used and that the two blocks share it.
    static_cast<char*>(a.Data())[2047] = 'z';
    EXPECT_EQ(static_cast<char*>(b.Data())[2047], 'z');
}

#ifndef _WIN32  // Linux only: "/" separators and names found with their case on disk
TEST(WorkingDirectory, SavedAtStartAndUsedForPaths) {
    const test::ScratchFolder scratch("wd");
    const fs::path& dir = scratch.Path();
    fs::create_directories(dir / "Config");
    std::string start;
    // Kept to go back to at the end, as tests run later in this process would otherwise start in
    // the scratch folder.
    ASSERT_TRUE(platform::CurrentDirectory(start));

    ASSERT_TRUE(ChangeDirectory(dir.string().c_str()));
    ASSERT_TRUE(SaveWorkingDirectory());
    EXPECT_EQ(std::string(WorkingDirectory()), dir.string());
    // Backslashes become slashes and the text is put behind the saved folder, but the "." stays as
    // it is. The ini file is never created here, so the path is built without the file being
    // there.
    EXPECT_EQ(WorkingPath(".\\Config\\ZQM_Service.ini"),
              dir.string() + "/./Config/ZQM_Service.ini");

    char saved[kWorkingDirectoryCapacity];
    // The buffer receives the folder being left, not the one entered. "CONFIG" is found as
    // "Config", and the check below expects the spelling on disk.
    ASSERT_TRUE(SaveAndChangeDirectory(saved, sizeof saved, ".\\CONFIG"));
    EXPECT_EQ(std::string(saved), dir.string());
    std::string now;
    ASSERT_TRUE(platform::CurrentDirectory(now));
    EXPECT_EQ(now, (dir / "Config").string());
    EXPECT_EQ(std::string(WorkingDirectory()), dir.string()) << "the saved text does not move";
    EXPECT_FALSE(SaveAndChangeDirectory(saved, sizeof saved, "no_such_folder"));
    char tiny[4];
    // Four bytes cannot hold the scratch folder's path with its end mark. The call fails and
    // leaves an empty text instead of a cut path that might name another folder.
    EXPECT_FALSE(SaveAndChangeDirectory(tiny, sizeof tiny, "."));
    EXPECT_STREQ(tiny, "");
    ASSERT_TRUE(ChangeDirectory(saved));

    ASSERT_TRUE(ChangeDirectory(start.c_str()));
}
#endif

}  // namespace
