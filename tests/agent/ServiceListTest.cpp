// The service list: loading the service file (its quirks included), saving
// and reloading, and the list operations with their console channels.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "agent/config/SServiceList.h"
#include "platform/SharedMemory.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace {

using zqm::SServiceList;
using zqm::test::ReadFile;
using zqm::test::ScratchFolder;
using zqm::test::WriteFile;
using Row = std::array<std::string, 4>;

// Copies the four texts of each used slot, in slot order, so that whole lists can be compared at
// once. The installed flag, run state and channel are left out; tests that care about them read
// the entries directly.
std::vector<Row> Rows(const SServiceList& list) {
    std::vector<Row> rows;
    for (int i = 0; i < list.Count(); ++i) {
        const auto& e = list.At(i);
        rows.push_back({e.name, e.displayName, e.description, e.executablePath});
    }
    return rows;
}

// Numbers the names so that no two lines are duplicates: Lines(2, "s") gives "s0|d|e|p" and
// "s1|d|e|p", each with a line end.
std::string Lines(int count, const std::string& prefix) {
    std::string text;
    for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + "|d|e|p\n";
    return text;
}

// The content is a std::string and not a plain C string because one case has a NUL inside a line.
struct LoadCase {
    const char* what;
    std::string file;
    std::vector<Row> expected;
};

std::vector<LoadCase> LoadCases() {
    const std::string n255(255, 'n');
    std::vector<LoadCase> cases = {
        {"two entries, LF",
         "a|A|da|pa\nb|B|db|pb\n",
         {{"a", "A", "da", "pa"}, {"b", "B", "db", "pb"}}},
        {"CR LF line ends",
         "a|A|da|pa\r\nb|B|db|pb\r\n",
         {{"a", "A", "da", "pa"}, {"b", "B", "db", "pb"}}},
        {"no line end on the last line", "a|A|da|pa", {{"a", "A", "da", "pa"}}},
        {"same name twice keeps the first and takes one slot",
         "a|A1|d1|p1\na|A2|d2|p2\nb|B|db|pb\n",
         {{"a", "A1", "d1", "p1"}, {"b", "B", "db", "pb"}}},
        {"an empty line takes a slot with empty fields",
         "a|A|da|pa\n\nb|B|db|pb\n",
         {{"a", "A", "da", "pa"}, {"", "", "", ""}, {"b", "B", "db", "pb"}}},
        {"a line of separators only takes a slot", "|\t|\r\n", {{"", "", "", ""}}},
        {"a blank last line adds an entry",
         "a|A|da|pa\n\n",
         {{"a", "A", "da", "pa"}, {"", "", "", ""}}},
        {"an empty second field moves the later fields left",
         "a||desc|path\n",
         {{"a", "desc", "path", ""}}},
        {"runs of separators and tabs vanish, also at the ends",
         "||a\t|\tA||d|\t\tp||\n",
         {{"a", "A", "d", "p"}}},
        {"missing fields stay empty, further fields are ignored",
         "a\nb|B|d|p|extra|more\n",
         {{"a", "", "", ""}, {"b", "B", "d", "p"}}},
        {"a field is cut at 255 characters",
         n255 + "xyz|" + std::string(300, 'D') + "|d|p\n",
         {{n255, std::string(255, 'D'), "d", "p"}}},
        {"a NUL ends the usable part of its line",
         std::string("a|A\0|x|y\nb|B|c|d\n", sizeof("a|A\0|x|y\nb|B|c|d\n") - 1),
         {{"a", "A", "", ""}, {"b", "B", "c", "d"}}},
        {"the tail of a line longer than 4095 characters is dropped, not a line of its own",
         "a|A|d|" + std::string(5000, 'p') + "|tail\nb|B|c|d\n",
         {{"a", "A", "d", std::string(255, 'p')}, {"b", "B", "c", "d"}}},
    };
    // 257 distinct lines: the 257th is never read.
    {
        LoadCase c{"reading stops at 256 entries", Lines(257, "s"), {}};
        for (int i = 0; i < 256; ++i)
            c.expected.push_back({"s" + std::to_string(i), "d", "e", "p"});
        cases.push_back(c);
    }
    // Duplicates do not count towards the 256.
    {
        LoadCase c{"duplicates do not count towards 256", "", {}};
        for (int i = 0; i < 256; ++i) {
            c.file += "s" + std::to_string(i) + "|d|e|p\n";
            if (i % 2 == 0) c.file += "s" + std::to_string(i) + "|dup|dup|dup\n";
            c.expected.push_back({"s" + std::to_string(i), "d", "e", "p"});
        }
        c.file += "late|d|e|p\n";
        cases.push_back(c);
    }
    return cases;
}

TEST(ServiceListLoad, FileContentsGiveTheExpectedList) {
    ScratchFolder dir{"agent"};
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("Config/ZQM_Service.ini");
        WriteFile(path, c.file);
        SServiceList list;
        ASSERT_TRUE(list.Load(path.c_str()));
        EXPECT_EQ(Rows(list), c.expected);
    }
}

TEST(ServiceListLoad, MissingFileFailsAndLeavesTheListAsItWas) {
    ScratchFolder dir{"agent"};
    const std::string path = dir.File("ZQM_Service.ini");
    WriteFile(path, "a|A|d|p\n");
    SServiceList list;
    ASSERT_TRUE(list.Load(path.c_str()));
    EXPECT_FALSE(list.Load(dir.File("absent.ini").c_str()));
    EXPECT_EQ(Rows(list), (std::vector<Row>{{"a", "A", "d", "p"}}));
}

TEST(ServiceListLoad, WindowsFormPathsAndFolderCaseAreAccepted) {
    ScratchFolder dir{"agent"};
    WriteFile(dir.File("config/ZQM_Service.ini"), "a|A|d|p\n");
    SServiceList list;
    const std::string path = dir.Path().string() + "\\Config\\ZQM_Service.ini";
    ASSERT_TRUE(list.Load(path.c_str()));
    EXPECT_EQ(list.Count(), 1);
}

TEST(ServiceListLoad, BinaryGarbageLoadsWithinBounds) {
    ScratchFolder dir{"agent"};
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(20000 + round * 1000, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        const std::string path = dir.File("garbage.ini");
        WriteFile(path, bytes);
        SServiceList list;
        ASSERT_TRUE(list.Load(path.c_str()));
        ASSERT_LE(list.Count(), SServiceList::kCapacity);
        for (int i = 0; i < list.Count(); ++i) {
            const auto& e = list.At(i);
            for (const char* field : {e.name, e.displayName, e.description, e.executablePath}) {
                ASSERT_NE(std::memchr(field, 0, 256), nullptr);
                EXPECT_EQ(std::strpbrk(field, "|\t\r\n"), nullptr);
            }
            for (int j = 0; j < i; ++j) {
                if (e.name[0] != '\0') {
                    EXPECT_STRNE(list.At(j).name, e.name);
                }
            }
        }
    }
}

TEST(ServiceListSave, WritesEveryEntryInSlotOrderAndReloadsTheSame) {
    ScratchFolder dir{"agent"};
    SServiceList list;
    ASSERT_NE(list.AddOrReplace("zq_game", "Tavrin Game Server", "Tavrin Game Server",
                                "/srv/Bin/zq_game.exe"),
              nullptr);
    ASSERT_NE(list.AddOrReplace("zq_login", "Tavrin Login Server", "Tavrin Login Server",
                                "/srv/Bin/zq_login.exe"),
              nullptr);
    const std::string path = dir.File("ZQM_Service.ini");
    ASSERT_TRUE(list.Save(path.c_str()));
    EXPECT_EQ(ReadFile(path),
              "zq_game|Tavrin Game Server|Tavrin Game Server|/srv/Bin/zq_game.exe\n"
              "zq_login|Tavrin Login Server|Tavrin Login Server|/srv/Bin/zq_login.exe\n");
    SServiceList again;
    ASSERT_TRUE(again.Load(path.c_str()));
    EXPECT_EQ(Rows(again), Rows(list));

    // Saving truncates: an emptied list leaves an empty file.
    list.Clear();
    ASSERT_TRUE(list.Save(path.c_str()));
    EXPECT_EQ(ReadFile(path), "");
}

TEST(ServiceListSave, FailsWhenTheFileCannotBeOpened) {
    ScratchFolder dir{"agent"};
    SServiceList list;
    EXPECT_FALSE(list.Save(dir.File("no/such/folder/ZQM_Service.ini").c_str()));
}

// Service names of channel-opening tests carry the pid so that tests running
// at the same time never meet on one channel.
std::string Unique(const std::string& name) { return name + "_" + std::to_string(::getpid()); }

// Tries to open the shared block that a channel for this service would hold. The name must be put
// together just as the channel does it: rm_b_4711 becomes Global\rm_b_4711_SM_SShareMem. The probe
// is local, so it does not outlive the call and keep the block alive for the next check.
bool BlockExists(const std::string& service) {
    zqm::platform::SharedMemory probe;
    return probe.Open("Global\\" + service + "_SM_SShareMem");
}

TEST(ServiceListOperations, AddByAListedNameKeepsPlaceFlagsAndRunState) {
    SServiceList list;
    const std::string a = Unique("svc_a"), b = Unique("svc_b");
    ASSERT_NE(list.AddOrReplace(a.c_str(), "A", "da", "pa"), nullptr);
    zqm::SServiceInfo* entry = list.AddOrReplace(b.c_str(), "B", "db", "pb");
    ASSERT_NE(entry, nullptr);
    // Both values differ from those of a new entry, so a replacement that reset them would be
    // caught below.
    entry->installed = 1;
    entry->runState = zqm::kRunStateRunning;
    const zqm::SConsoleChannel* oldChannel = entry->channel.get();
    ASSERT_NE(oldChannel, nullptr);
    EXPECT_TRUE(entry->channel->IsMapped());

    zqm::SServiceInfo* replaced = list.AddOrReplace(b.c_str(), "B2", "db2", "pb2");
    // The same address as slot 1 shows that the entry was replaced in place and not removed and
    // added at the end.
    ASSERT_EQ(replaced, &list.At(1));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_STREQ(replaced->displayName, "B2");
    EXPECT_STREQ(replaced->executablePath, "pb2");
    EXPECT_EQ(replaced->installed, 1);
    EXPECT_EQ(replaced->runState, zqm::kRunStateRunning);
    ASSERT_NE(replaced->channel, nullptr);
    EXPECT_TRUE(replaced->channel->IsMapped());
}

TEST(ServiceListOperations, RemoveMovesLaterEntriesUpAndClosesTheChannel) {
    SServiceList list;
    const std::string a = Unique("rm_a"), b = Unique("rm_b"), c = Unique("rm_c");
    for (const std::string& n : {a, b, c})
        ASSERT_NE(list.AddOrReplace(n.c_str(), "D", "E", "P"), nullptr);
    list.At(2).runState = zqm::kRunStateStopping;
    EXPECT_TRUE(BlockExists(b));

    EXPECT_TRUE(list.Remove(b.c_str()));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_STREQ(list.At(0).name, a.c_str());
    EXPECT_STREQ(list.At(1).name, c.c_str());
    EXPECT_EQ(list.At(1).runState, zqm::kRunStateStopping);
    ASSERT_NE(list.At(1).channel, nullptr);
    EXPECT_TRUE(list.At(1).channel->IsMapped());
    EXPECT_EQ(list.At(2).channel, nullptr);
    EXPECT_FALSE(BlockExists(b));  // its channel was the only holder
    EXPECT_TRUE(BlockExists(c));

    // A name that is not listed: true, nothing changes.
    EXPECT_TRUE(list.Remove("not listed"));
    EXPECT_EQ(list.Count(), 2);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(BlockExists(a));
    EXPECT_FALSE(BlockExists(c));
}

// The removed entry was in slot 1, and the new one of the same name lands there again. It must not
// take over the old flag and run state.
TEST(ServiceListOperations, ANewEntryStartsUninstalledAndStopped) {
    SServiceList list;
    const std::string a = Unique("new_a"), b = Unique("new_b");
    ASSERT_NE(list.AddOrReplace(a.c_str(), "A", "d", "p"), nullptr);
    ASSERT_NE(list.AddOrReplace(b.c_str(), "B", "d", "p"), nullptr);
    list.At(1).installed = 1;
    list.At(1).runState = zqm::kRunStateRunning;
    list.Remove(b.c_str());
    zqm::SServiceInfo* again = list.AddOrReplace(b.c_str(), "B", "d", "p");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->installed, 0);
    EXPECT_EQ(again->runState, zqm::kRunStateStopped);
}

TEST(ServiceListOperations, AFullListRefusesANewNameButStillReplaces) {
    ScratchFolder dir{"agent"};
    const std::string path = dir.File("ZQM_Service.ini");
    WriteFile(path, Lines(256, Unique("full")));
    SServiceList list;
    ASSERT_TRUE(list.Load(path.c_str()));
    ASSERT_EQ(list.Count(), 256);
    EXPECT_EQ(list.AddOrReplace(Unique("one_more").c_str(), "d", "e", "p"), nullptr);
    const std::string first = Unique("full") + "0";
    zqm::SServiceInfo* entry = list.AddOrReplace(first.c_str(), "D2", "E2", "P2");
    ASSERT_EQ(entry, &list.At(0));
    EXPECT_STREQ(entry->displayName, "D2");
}

TEST(ServiceListOperations, FindComparesExactlyAndCaseSensitively) {
    ScratchFolder dir{"agent"};
    const std::string path = dir.File("ZQM_Service.ini");
    WriteFile(path, "zq_game|G|d|p\nzq_game2|G2|d|p\n");
    SServiceList list;
    ASSERT_TRUE(list.Load(path.c_str()));
    ASSERT_NE(list.Find("zq_game"), nullptr);
    EXPECT_STREQ(list.Find("zq_game")->displayName, "G");
    EXPECT_EQ(list.Find("ZQ_GAME"), nullptr);
    EXPECT_EQ(list.Find("zq_gam"), nullptr);
    EXPECT_EQ(list.Find(nullptr), nullptr);
}

TEST(ServiceListChannels, EveryEntryGetsAChannelAlsoTheEmptyOneAndTooLongNamesStayFailed) {
    ScratchFolder dir{"agent"};
    const std::string path = dir.File("ZQM_Service.ini");
    const std::string ok = Unique("chan_ok");
    const std::string tooLong(240, 'x');  // + "_SM_SShareMem" passes 248 characters
    WriteFile(path, ok + "|A|d|p\n\n" + tooLong + "|B|d|p\n");
    SServiceList list;
    ASSERT_TRUE(list.Load(path.c_str()));
    ASSERT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.At(i).channel, nullptr);
    list.OpenChannels();
    for (int i = 0; i < 3; ++i) ASSERT_NE(list.At(i).channel, nullptr);
    EXPECT_TRUE(list.At(0).channel->IsMapped());
    EXPECT_TRUE(list.At(1).channel->IsMapped());   // named after the empty text
    EXPECT_FALSE(list.At(2).channel->IsMapped());  // stays attached, failed
    const char record[] = "\x05\0\0\0help";
    EXPECT_FALSE(list.At(2).channel->Write(0, record, sizeof record));
    EXPECT_TRUE(BlockExists(ok));
    // Loading again closes the channels attached before.
    ASSERT_TRUE(list.Load(path.c_str()));
    EXPECT_FALSE(BlockExists(ok));
}

}  // namespace
