// The patcher program as operators and automation start it: real
// processes in a temporary server folder, headless, with the restart cycle
// through a real second patcher, the keyword rule and the single instance.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/named/GlobalObjects.h"
#include "patcher/app/PatcherStartup.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/patcher/program/PatcherRun.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using zqm::test::ReadFile;
using zqm::test::WriteFile;
using zqm::test::WriteZip;
using zqm::test::ZipEntry;

namespace {

using Outcome = zqm::test::PatcherRun;

// Runs the patcher in the folder and collects its standard output up to its
// end.
Outcome RunPatcher(const std::vector<std::string>& words, const fs::path& folder) {
    return zqm::test::RunPatcherProgram(words, folder.string());
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

ZipEntry Item(const std::string& name, const std::string& data,
              std::uint32_t dosTime = 0x50216000) {
    ZipEntry e;
    e.name = name;
    e.data = data;
    e.dosDateTime = dosTime;
    return e;
}

class PatcherProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_server / "Config");
        WriteFile(m_server / "Config/ZQMServer_Patch_PatchInfo_Config.ini",
                  "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> "
                  "*.dll;zqmserver_agent.exe\n");
    }
    std::string Package(const std::string& name, const std::vector<ZipEntry>& items) {
        const fs::path path = m_dir / name;
        EXPECT_TRUE(WriteZip(path, items));
        return path.string();
    }
    zqm::test::ScratchFolder m_dir{"patcherprogram"};
    fs::path m_server = m_dir / "server";
};

// A patcher killed in the middle of the file step: every target holds its
// old or its new content, never a part; the files logged before the last
// begin line hold the new; at most the one extracted copy being written is
// left under its ".update" name; and the log holds the begin lines in the
// package's order up to where it stopped.
TEST_F(PatcherProgramTest, KilledMidPackageEveryTargetIsOldOrNewAndTheLogInOrder) {
    constexpr int kCount = 3000;
    fs::create_directories(m_server / "bin");
    std::vector<ZipEntry> items;
    for (int i = 0; i < kCount; ++i) {
        items.push_back(Item("f" + std::to_string(i) + ".dll",
                             "new " + std::to_string(i) + std::string(2000 + i % 7 * 300, 'n')));
        WriteFile(m_server / "bin" / items.back().name, "old " + std::to_string(i));
    }
    const std::string package = Package("p.zip", items);

    zqm::test::ChildProcess child({ZQM_PATCHER_PROGRAM, "--headless", package, "serverpatch"},
                                  m_server.string());
    ASSERT_TRUE(child.Started()) << child.StartError();
    // Stop it a few hundred files in (or wherever it is when it ended already).
    for (std::string line = child.ReadLine(60000); !line.empty(); line = child.ReadLine(60000)) {
        if (line == "PPatchFile::begin f300.dll -> bin") break;
    }
    child.Kill();
    child.Wait();

    std::vector<std::string> begins;
    std::istringstream log(ReadFile(m_server / "LogPatch/Log/p.zip.log"));
    for (std::string line; std::getline(log, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t at = line.find("PPatchFile::begin ");
        if (at != std::string::npos) begins.push_back(line.substr(at));
    }
    ASSERT_GE(begins.size(), 301u);
    for (std::size_t i = 0; i < begins.size(); ++i)
        ASSERT_EQ(begins[i], "PPatchFile::begin " + items[i].name + " -> bin") << i;

    const std::size_t last = begins.size() - 1;  // the item it may have been writing
    for (std::size_t i = 0; i < std::size_t(kCount); ++i) {
        const std::string content = ReadFile(m_server / "bin" / items[i].name);
        const std::string old = "old " + std::to_string(i);
        if (i < last)
            ASSERT_EQ(content, items[i].data) << i;
        else if (i > last)
            ASSERT_EQ(content, old) << i;
        else
            EXPECT_TRUE(content == old || content == items[i].data) << i;
    }
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(m_server / "bin")) {
        const std::string name = entry.path().filename().string();
        if (name.find(".update") != std::string::npos) leftovers.push_back(name);
    }
    EXPECT_LE(leftovers.size(), 1u) << Joined(leftovers);
    if (!leftovers.empty()) {
        EXPECT_EQ(leftovers[0], items[last].name + ".update");
    }
}

#ifndef _WIN32  // Linux only: the delivered programs are shell scripts
TEST_F(PatcherProgramTest, RestartCycleCarriesOnWithTheSamePackageInANewProcess) {
    // The delivered patcher and agent installer are programs made by the
    // package (their entries carry no Unix mode): each notes that it ran, and
    // the new patcher goes on as the real one.
    WriteFile(
        m_server / "Config/ZQMServer_Patch_PatchInfo_Config.ini",
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll;zqmserver_agent.exe\n"
        "<file_target_path> .\n<file_src> zqmserver_agentinstall.exe\n");
    const std::string package = Package(
        "p.zip", {Item("ZQMServer_Patch.exe", "#!/bin/sh\necho \"$@\" >> patcher.ran\nexec '" +
                                                  std::string(ZQM_PATCHER_PROGRAM) + "' \"$@\"\n"),
                  Item("ZQMServer_AgentInstall.exe", "#!/bin/sh\necho \"$@\" >> installer.ran\n"),
                  Item("ZQMServer_Agent.exe", "agent"), Item("a.dll", "a")});
    const Outcome outcome = RunPatcher({"--headless", package, "serverpatch"}, m_server);

    EXPECT_EQ(outcome.exitCode, 0) << Joined(outcome.lines);
    EXPECT_EQ(Count(outcome.lines, "PatchSelf::begin ZQMServer_Patch.exe -> ."), 1)
        << Joined(outcome.lines);
    EXPECT_EQ(Count(outcome.lines, "patch::PatchSelf restart app"), 1);
    EXPECT_EQ(Count(outcome.lines, "<begin Patch::zip file process> " + package), 2);
    EXPECT_EQ(Count(outcome.lines, "<result = patch success all>"), 1);
    EXPECT_EQ(ReadFile(m_server / "patcher.ran"), "--headless " + package + " serverpatchrestart\n")
        << "the restart runs the program the package installed";
    EXPECT_EQ(ReadFile(m_server / "bin/a.dll"), "a");

    // One log file, appended to by both processes.
    const std::string log = ReadFile(m_server / "LogPatch/Log/p.zip.log");
    int starts = 0;
    for (std::size_t at = log.find("____start_patch_log"); at != std::string::npos;
         at = log.find("____start_patch_log", at + 1)) {
        ++starts;
    }
    EXPECT_EQ(starts, 2) << log;
    const std::string history = ReadFile(m_server / "LogPatch/__history_ZQMServer_Patch.ini");
    EXPECT_NE(history.find("success " + package), std::string::npos);
    EXPECT_EQ(history.find("success"), history.rfind("success")) << history;

    // The installer runs on its own; give it a moment to write.
    for (int i = 0; i < 400 && ReadFile(m_server / "installer.ran").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ReadFile(m_server / "installer.ran"), "StartAgent\n");
}
#endif

// Programs for another system: executable files the system cannot run. Each
// start is an error of the package, the patcher never runs another program
// in their place, and the run goes on in this process.
TEST_F(PatcherProgramTest, ProgramsThatCannotStartAreErrorsAndTheRunGoesOn) {
    WriteFile(m_server / "Config/ZQMServer_Patch_PatchInfo_Config.ini",
              "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n"
              "<file_target_path> .\n<file_src> zqmserver_agentinstall.exe\n");
    const std::string windowsProgram("MZ\x90\0\3\0\0\0", 8);
    const std::string package =
        Package("p.zip", {Item("ZQMServer_Patch.exe", windowsProgram),
                          Item("ZQMServer_AgentInstall.exe", windowsProgram), Item("a.dll", "a")});
    const Outcome outcome = RunPatcher({"--headless", package, "serverpatch"}, m_server);

    EXPECT_EQ(outcome.exitCode, 1) << Joined(outcome.lines);
    const auto starting = [&](const std::string& prefix) {
        int n = 0;
        for (const std::string& l : outcome.lines) n += l.rfind(prefix, 0) == 0;
        return n;
    };
    const std::string installed = (m_server / "ZQMServer_Patch.exe").string();
    EXPECT_EQ(starting("<error> patch::PatchSelf restart app: cannot start " + installed + " ("), 1)
        << Joined(outcome.lines);
    EXPECT_EQ(
        starting(
            "<error> patch::PatchFile:: restart agent: cannot start ZQMServer_AgentInstall.exe ("),
        1);
    EXPECT_EQ(Count(outcome.lines, "<begin Patch::zip file process> " + package), 1)
        << "no other patcher ran";
    EXPECT_EQ(Count(outcome.lines, "<result = patch failed errorcount=2>"), 1);
    EXPECT_EQ(ReadFile(m_server / "bin/a.dll"), "a") << "the package's files are still copied";
    EXPECT_EQ(ReadFile(m_server / "LogPatch/__history_ZQMServer_Patch.ini").find("success"),
              std::string::npos);
}

// Nothing is done; headless, standard error says why in one line.
TEST_F(PatcherProgramTest, WithoutTheClosingKeywordThePatcherDoesNothing) {
    const std::string package = Package("p.zip", {Item("a.dll", "a")});
    const struct {
        std::vector<std::string> words;
        int exitCode;
    } cases[] = {
        {{"--headless", package}, 2},
        {{"--headless", package, "serverpatch "}, 2},
        {{"--headless", package, "SERVERPATCH"}, 2},
        {{"--headless", "serverpatch", package}, 2},
        {{package}, 0},  // the window mode: no window either
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunPatcher(c.words, m_server);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.words.back();
        EXPECT_TRUE(outcome.lines.empty()) << Joined(outcome.lines);
        if (c.exitCode == 2) {
            EXPECT_EQ(outcome.errors,
                      "ZQMServer_Patch: the command line does not end with the word "
                      "\"serverpatch\"; nothing done (try ZQMServer_Patch --help)\n");
        } else {
            EXPECT_EQ(outcome.errors, "");
        }
    }
    EXPECT_FALSE(fs::exists(m_server / "LogPatch"));
    EXPECT_FALSE(fs::exists(m_server / "bin"));
}

TEST_F(PatcherProgramTest, HeadlessTokensAndExitStatus) {
    const std::string good = Package("good.zip", {Item("a.dll", "a")});
    WriteFile(m_dir / "notes.txt", "text");
    Outcome outcome = RunPatcher({"--headless", (m_dir / "notes.txt").string(), "SERVERPATCH", good,
                                  good, "serverpatchrestart"},
                                 m_server);
    EXPECT_EQ(outcome.exitCode, 1) << "a named path that is no zip was not applied";
    ASSERT_GE(outcome.lines.size(), 3u);
    EXPECT_EQ(outcome.lines[0],
              "error OnCmdline::enable only zip file(not zip) " + (m_dir / "notes.txt").string());
    EXPECT_EQ(outcome.lines[1], "error OnDropFiles::already have on list");
    EXPECT_EQ(outcome.lines[2], "<begin Patch::zip file process> " + good);
    EXPECT_EQ(Count(outcome.lines, "<result = patch success all>"), 1);
    EXPECT_TRUE(fs::exists(m_server / "LogPatch/__history_ZQMServer_Patch.ini"));
    outcome = RunPatcher({"--headless", good, "serverpatch"}, m_server);
    EXPECT_EQ(outcome.exitCode, 0) << Joined(outcome.lines);

    // A package with an error: status 1.
    fs::create_directories(m_server / "bin/b.dll/inside");
    fs::create_directories(m_server / "bin/b.dll.updaterenamebak/inside");
    const std::string bad = Package("bad.zip", {Item("b.dll", "b")});
    outcome = RunPatcher({"--headless", bad, "serverpatch"}, m_server);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(Count(outcome.lines, "<result = patch failed errorcount=1>"), 1)
        << Joined(outcome.lines);
}

TEST_F(PatcherProgramTest, HelpSaysHowToRunIt) {
    const Outcome outcome = RunPatcher({"--help"}, m_server);
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string text = Joined(outcome.lines);
    for (const char* word : {"--headless", "serverpatch", "serverpatchrestart", "Exit status",
                             "ZQM_PATCH_MEMORY_ITEM_LIMIT"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word;
    }
}

// The one real wait: a second patcher gives up after 10 seconds while
// another process holds the single-instance mutex. Its log stays silent;
// standard error says that it waits, and that it gave up.
TEST_F(PatcherProgramTest, SecondPatcherSaysItWaitsAndGivesUpAfterTenSeconds) {
    zqm::GlobalMutexHolder first;
    ASSERT_EQ(zqm::CreateGlobalMutex(zqm::kSingleInstanceMutex, false, first),
              zqm::kGlobalMutexCreated);
    const std::string package = Package("p.zip", {Item("a.dll", "a")});
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunPatcher({"--headless", package, "serverpatch"}, m_server);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_TRUE(outcome.lines.empty()) << Joined(outcome.lines);
    EXPECT_EQ(outcome.errors,
              "ZQMServer_Patch: another patcher is running; waiting up to 10 s for it to end\n"
              "ZQMServer_Patch: another patcher is still running; nothing done\n");
    EXPECT_GE(waited, std::chrono::milliseconds(9500));
    EXPECT_FALSE(fs::exists(m_server / "LogPatch"));
}

TEST(SingleInstanceTest, TriesEverySecondForTenSecondsThenTakesItWhenFree) {
    zqm::GlobalMutexHolder other;
    ASSERT_EQ(zqm::CreateGlobalMutex(zqm::kSingleInstanceMutex, false, other),
              zqm::kGlobalMutexCreated);
    std::uint32_t now = 0xFFFFF000u;  // across the wrap of the tick count
    std::vector<std::uint32_t> sleeps;
    zqm::InstanceClock clock{[&] { return now; },
                             [&](std::uint32_t ms) {
                                 sleeps.push_back(ms);
                                 now += ms;
                             }};
    zqm::GlobalMutexHolder mine;
    EXPECT_FALSE(zqm::AcquireSingleInstance(mine, clock));
    EXPECT_EQ(sleeps, std::vector<std::uint32_t>(10, 1000u));
    EXPECT_FALSE(mine.IsHeld());

    // The holder ends during the wait: the next try takes it.
    sleeps.clear();
    clock.sleep = [&](std::uint32_t ms) {
        sleeps.push_back(ms);
        now += ms;
        if (sleeps.size() == 3) other.Release();
    };
    EXPECT_TRUE(zqm::AcquireSingleInstance(mine, clock));
    EXPECT_EQ(sleeps.size(), 3u);
    EXPECT_TRUE(mine.IsHeld());
}

}  // namespace
