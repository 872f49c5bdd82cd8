// libExtServer.so inside the 32-bit stand-in host (under the emulator where
// 32-bit programs do not run natively): the chat hook through the patched
// place, the host left alone when its bytes are unexpected or nothing is
// switched on, and the name-colour rounds against the 32-bit SQLite ODBC
// driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/extension/support/SqliteDatabase.h"
#include "tests/support/Files.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/ScratchFolder.h"

namespace zqm {
namespace {

using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class StandinHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(ZQM_EXT_EMULATOR).empty() && !ZQM_EXT_RUNS_NATIVELY) {
            GTEST_SKIP() << "32-bit programs do not run here and no qemu-i386 was found";
        }
        std::filesystem::copy_file(ZQM_EXT_LIBRARY, m_folder / "libExtServer.so");
    }

    // Runs the host with the library copied into the folder (its settings
    // file "Tv.ini" sits beside it), the folder as working folder and the
    // test-only timings switch on; returns the host's standard output.
    std::string RunHostIn(const ScratchFolder& folder, std::vector<std::string> args,
                          const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv;
        if (!std::string(ZQM_EXT_EMULATOR).empty()) argv.push_back(ZQM_EXT_EMULATOR);
        argv.push_back(ZQM_EXT_HOST);
        argv.push_back("--library");
        argv.push_back(folder.File("libExtServer.so"));
        // The test-only "top" rewrite for the SQLite game database, loaded
        // before the extension as another module of the game server would be.
        argv.push_back("--preload");
        argv.push_back(ZQM_EXT_TOP_SHIM32);
        argv.insert(argv.end(), args.begin(), args.end());
        // ASan in 32-bit programs under the emulator runs without leak detection.
        std::vector<std::string> fullEnv = {"ZQM_EXTSERVER_TEST=1", "ODBCSYSINI=" + folder.Text(),
                                            "ASAN_OPTIONS=detect_leaks=0"};
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        const test::ProcessResult r = test::RunProcess(argv, fullEnv, folder.Text(), 25000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
    std::string RunHost(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        return RunHostIn(m_folder, std::move(args), env);
    }

    std::string Log() const { return ReadFile(m_folder / "ExtServer.log"); }

    // A database "zq_gamedata" in the host's working folder, reached through
    // a private odbcinst.ini that registers the 32-bit SQLite driver as
    // "SQL Server": the extension's default connection string finds it.
    void MakeGameDatabase(const std::vector<std::pair<std::string, std::string>>& rows) {
        if (access(ZQM_SQLITE_ODBC_DRIVER_I386, R_OK) != 0)
            GTEST_SKIP() << "no 32-bit SQLite ODBC driver";
        WriteFile(m_folder / "odbcinst.ini",
                  std::string("[SQL Server]\nDriver=") + ZQM_SQLITE_ODBC_DRIVER_I386 + "\n");
        std::string error;
        ASSERT_TRUE(test::RunSqlite(ZQM_SQLITE_ODBC_DRIVER, m_folder.File("zq_gamedata"),
                                    test::CharsTable(rows), &error))
            << error;
    }

    ScratchFolder m_folder{"ext"};
};

TEST_F(StandinHostTest, ChatLinesGoThroughTheHookWithRegistersKept) {
    WriteFile(m_folder / "Tv.ini", "[XSE_Mgr]\r\nload=1\r\n");
    const std::string tooLong(260, 'x');
    WriteFile(m_folder / "chat.txt",
              "/ntplayer 15 hello world\n"   // 0: sent to 15
              "/ntplayer 15\n"               // 1: no message
              "/ntplayer15 hello world\n"    // 2: no trailing space
              "/NTPLAYER 15 hello world\n"   // 3: other case
              "/ntplayer abc hello world\n"  // 4: not a number
              "/ntplayer 15 " +
                  tooLong +
                  "\n"                           // 5: message over 259 characters
                  "/ntplayer 99 hello\n"         // 6: unknown player
                  "just chatting\n"              // 7: not the command
                  "/ntplayer 7 two\\nlines\n");  // 8: message ends at the line feed
    const std::string out =
        RunHost({"--chat", m_folder.File("chat.txt"), "--wait-log", m_folder.File("ExtServer.log"),
                 "--wait-text", "InstallChatHook", "--run-ms", "600"},
                {"ZQM_EXTSERVER_TEST_TIMINGS=50,100"});
    EXPECT_NE(Log().find("InstallChatHook: chat hook installed at 0x4F6270"), std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("SAdoQuery"), std::string::npos)
        << Log();  // no database without namecolor

    // Every line, both ways through the place, went on with everything as it was.
    const std::vector<std::string> chats = Lines(out, "chat ");
    ASSERT_EQ(chats.size(), 18u) << out;
    for (std::size_t i = 0; i < chats.size(); ++i) {
        const std::string expected =
            "chat " + std::to_string(i / 2) + (i % 2 == 0 ? " 2 equal ok" : " 7 other ok");
        EXPECT_EQ(chats[i], expected);
    }
    const std::vector<std::string> expectedSends = {"send 15 16 06f10c0068656c6c6f20776f726c6400",
                                                    "send 15 16 06f10c0068656c6c6f20776f726c6400",
                                                    "send 7 8 06f1040074776f00",
                                                    "send 7 8 06f1040074776f00"};
    EXPECT_EQ(Lines(out, "send "), expectedSends);
    EXPECT_EQ(Lines(out, "find "), (std::vector<std::string>{"find 15", "find 15", "find 99",
                                                             "find 99", "find 7", "find 7"}));
    EXPECT_EQ(Lines(out, "place ").at(0).substr(0, 8), "place e9");
}

TEST_F(StandinHostTest, UnexpectedHostBytesAreLeftUnpatched) {
    WriteFile(m_folder / "Tv.ini", "[XSE_Mgr]\nload=1\n");
    WriteFile(m_folder / "chat.txt", "/ntplayer 15 hello world\n");
    const std::string out =
        RunHost({"--alter-place", "--chat", m_folder.File("chat.txt"), "--wait-log",
                 m_folder.File("ExtServer.log"), "--wait-text", "InstallChatHook"});
    EXPECT_NE(Log().find("unexpected bytes 83 F8 03 75 07 at 0x4F6270"), std::string::npos)
        << Log();
    EXPECT_EQ(Lines(out, "place "), std::vector<std::string>{"place 83f8037507"});
    EXPECT_TRUE(Lines(out, "find ").empty()) << out;
    EXPECT_TRUE(Lines(out, "send ").empty()) << out;
    EXPECT_EQ(Lines(out, "chat ").size(), 2u);
}

TEST_F(StandinHostTest, NothingSwitchedOnLeavesTheHostAlone) {
    struct Case {
        const char* name;
        const char* tvIni;  // nullptr: no settings file
        const char* waitText;
    };
    const Case cases[] = {
        {"missing file", nullptr, "not found; nothing is switched on"},
        {"ShareKills only", "[ShareKills]\nload=2\n", "ExtensionMain: settings"},
        {"switches at 0", "[XSE_Mgr]\nload=0\n[namecolor]\nEnable=0\n", "ExtensionMain: settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder{"ext"};
        std::filesystem::copy_file(ZQM_EXT_LIBRARY, folder / "libExtServer.so");
        if (c.tvIni != nullptr) WriteFile(folder / "Tv.ini", c.tvIni);
        WriteFile(folder / "chat.txt", "/ntplayer 15 hello world\n");
        const std::string out =
            RunHostIn(folder,
                      {"--chat", folder.File("chat.txt"), "--wait-log",
                       folder.File("ExtServer.log"), "--wait-text", c.waitText, "--run-ms", "600"},
                      {"ZQM_EXTSERVER_TEST_TIMINGS=50,100"});
        EXPECT_EQ(Lines(out, "place "), std::vector<std::string>{"place 83f8027507"});
        EXPECT_TRUE(Lines(out, "find ").empty()) << out;
        EXPECT_TRUE(Lines(out, "colours ").empty()) << out;
        EXPECT_EQ(Lines(out, "chat ").size(), 2u);
        const std::string log = ReadFile(folder / "ExtServer.log");
        EXPECT_EQ(log.find("InstallChatHook"), std::string::npos) << log;
        EXPECT_EQ(log.find("SAdoQuery"), std::string::npos) << log;
    }
}

TEST_F(StandinHostTest, NameColourRoundsReachTheHost) {
    MakeGameDatabase({{"1", "255"},        // 0x000000FF: sent as 0xFF0000FF
                      {"2", "0"},          // not coloured
                      {"3", "-16711936"},  // 0xFF00FF00: top byte already set, but not > 0
                      {"4", "16777215"},   // 0x00FFFFFF
                      {"5", ""}});
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile(m_folder / "Tv.ini", "[namecolor]\nEnable=1\n");
    const std::string out = RunHost({"--run-ms", "3000"}, {"ZQM_EXTSERVER_TEST_TIMINGS=300,500"});
    EXPECT_NE(Log().find("game database connected"), std::string::npos) << Log();
    const std::vector<std::string> rounds = Lines(out, "colours ");
    ASSERT_GE(rounds.size(), 2u) << out << Log();
    long previous = -1;
    for (const std::string& line : rounds) {
        std::istringstream in(line);
        std::string word;
        long ms = 0;
        int objectOk = 0;
        unsigned length = 0;
        std::string hex;
        in >> word >> ms >> objectOk >> length >> hex;
        EXPECT_EQ(objectOk, 1);
        EXPECT_EQ(length, 34u);
        EXPECT_EQ(hex,
                  "02ff"
                  "01000000"
                  "ff0000ff"
                  "04000000"
                  "ffffffff" +
                      std::string(32, '0'));
        // First round after the start delay, then one every interval at most.
        // The host prints whole milliseconds, so two stamps 500 ms apart can
        // read 499 apart.
        EXPECT_GE(ms, previous < 0 ? 300 : previous + 500 - 1);
        previous = ms;
    }
}

TEST_F(StandinHostTest, OnlyTheFirst200RowsAreSent) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 1; i <= 250; ++i) rows.emplace_back(std::to_string(i), "1");
    MakeGameDatabase(rows);
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile(m_folder / "Tv.ini", "[namecolor]\nEnable=1\n");
    const std::string out = RunHost({"--run-ms", "3000"}, {"ZQM_EXTSERVER_TEST_TIMINGS=100,10000"});
    const std::vector<std::string> rounds = Lines(out, "colours ");
    ASSERT_EQ(rounds.size(), 1u) << out << Log();
    std::istringstream in(rounds[0]);
    std::string word, hex;
    long ms = 0;
    int objectOk = 0;
    unsigned length = 0;
    in >> word >> ms >> objectOk >> length >> hex;
    EXPECT_EQ(length, 1618u);
    EXPECT_EQ(hex.substr(4, 16), "01000000010000ff");
    EXPECT_EQ(hex.substr(4 + 199 * 16, 16), "c8000000010000ff");
}

TEST_F(StandinHostTest, NoColouredCharacterHandsNothingOver) {
    MakeGameDatabase({{"1", "0"}});
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile(m_folder / "Tv.ini", "[namecolor]\nEnable=1\n");
    const std::string out = RunHost({"--run-ms", "2000"}, {"ZQM_EXTSERVER_TEST_TIMINGS=100,100"});
    EXPECT_NE(Log().find("game database connected"), std::string::npos) << Log();
    EXPECT_TRUE(Lines(out, "colours ").empty()) << out;
}

TEST_F(StandinHostTest, RoundsWaitForTheHostObject) {
    MakeGameDatabase({{"9", "1"}});
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile(m_folder / "Tv.ini", "[namecolor]\nEnable=1\n");
    // The word at 0x587960 stays 0 for the first 1500 ms: rounds run meanwhile
    // (every 100 ms) and must hand nothing over; after that they do.
    const std::string out = RunHost({"--run-ms", "2500", "--host-object-after-ms", "1500"},
                                    {"ZQM_EXTSERVER_TEST_TIMINGS=100,100"});
    const std::vector<std::string> rounds = Lines(out, "colours ");
    ASSERT_FALSE(rounds.empty()) << out << Log();
    for (const std::string& line : rounds) {
        std::istringstream in(line);
        std::string word;
        long ms = 0;
        int objectOk = 0;
        in >> word >> ms >> objectOk;
        EXPECT_EQ(objectOk, 1) << line;
        EXPECT_GE(ms, 1500) << line;
    }
}

TEST_F(StandinHostTest, UnreachableDatabaseLeavesNameColoursOffForGood) {
    WriteFile(m_folder / "odbcinst.ini", "");
    WriteFile(m_folder / "Tv.ini",
              "[namecolor]\nEnable=1\nConnectionString=Driver={No Such "
              "Driver};Server=x;PWD=Hidden-99;\n");
    const std::string out = RunHost({"--run-ms", "1500"}, {"ZQM_EXTSERVER_TEST_TIMINGS=100,100"});
    const std::string log = Log();
    EXPECT_EQ(Count(log, "SAdoQuery::Open: cannot connect"), 1u) << log;  // never retried
    EXPECT_NE(log.find("name colours stay off"), std::string::npos) << log;
    EXPECT_EQ(log.find("Hidden-99"), std::string::npos) << log;
    EXPECT_TRUE(Lines(out, "colours ").empty()) << out;
}

}  // namespace
}  // namespace zqm
