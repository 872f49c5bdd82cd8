// The update, update-server, share and install lists: file contents and the
// lists they give, and the update-list operations with saving and reloading.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "agent/config/SInstallList.h"
#include "agent/config/SShareList.h"
#include "agent/config/SUpdateList.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace {

using zqm::SInstallList;
using zqm::SShareList;
using zqm::SUpdateList;
using zqm::test::ReadFile;
using zqm::test::ScratchFolder;
using zqm::test::WriteFile;
using Item = std::array<std::string, 3>;

// Copies the entries in slot order into strings, so that two lists are compared by their text and
// a failed check can print them.
std::vector<Item> Items(const SUpdateList& list) {
    std::vector<Item> items;
    for (int i = 0; i < list.UpdateCount(); ++i) {
        const auto& it = list.UpdateItem(i);
        items.push_back({it.key, it.localFolder, it.remotePath});
    }
    return items;
}

struct UpdateCase {
    const char* what;
    std::string file;
    std::vector<Item> expected;
};

TEST(UpdateListLoad, FileContentsGiveTheExpectedList) {
    const std::string f256(255, 'f');
    std::vector<UpdateCase> cases = {
        {"LF and CR LF",
         "k1|bin|up\\bin\r\nk2|cfg|up\\cfg\n",
         {{"k1", "bin", "up\\bin"}, {"k2", "cfg", "up\\cfg"}}},
        {"the first of two equal keys stays and the second takes no slot",
         "k|a|b\nk|c|d\nz|e|f\n",
         {{"k", "a", "b"}, {"z", "e", "f"}}},
        {"an empty second field vanishes: folder and path move up",
         "k||bin|up\\bin\n",
         {{"k", "bin", "up\\bin"}}},
        {"an empty line takes a slot",
         "k|a|b\n\nz|e|f\n",
         {{"k", "a", "b"}, {"", "", ""}, {"z", "e", "f"}}},
        {"fields beyond three are ignored", "k|a|b|c|d\n", {{"k", "a", "b"}}},
        {"a 255-character field fits", "k|" + f256 + "|b\n", {{"k", f256, "b"}}},
        {"a longer field skips its line, which takes no slot",
         "k|" + f256 + "f|b\nz|e|f\n",
         {{"z", "e", "f"}}},
        {"an over-long fourth field is ignored with the field",
         "k|a|b|" + std::string(400, 'x') + "\n",
         {{"k", "a", "b"}}},
    };
    UpdateCase full{"a 257th distinct line is ignored", "", {}};
    for (int i = 0; i < 257; ++i) {
        full.file += "k" + std::to_string(i) + "|l|r\n";
        if (i < 256) full.expected.push_back({"k" + std::to_string(i), "l", "r"});
    }
    cases.push_back(full);

    ScratchFolder dir{"agent"};
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("ZQM_Update.ini");
        WriteFile(path, c.file);
        SUpdateList list;
        ASSERT_TRUE(list.LoadUpdateList(path.c_str()));
        EXPECT_EQ(Items(list), c.expected);
    }
}

TEST(UpdateListLoad, MissingFileFailsAndLeavesTheListUntouched) {
    ScratchFolder dir{"agent"};
    SUpdateList list;
    ASSERT_TRUE(list.AddOrReplaceUpdateItem("k", "l", "r"));
    EXPECT_FALSE(list.LoadUpdateList(dir.File("absent.ini").c_str()));
    EXPECT_FALSE(list.LoadUpdateServers(dir.File("absent.ini").c_str()));
    EXPECT_EQ(list.UpdateCount(), 1);
    EXPECT_EQ(list.ServerCount(), 0);
}

TEST(UpdateListOperations, ReplaceInPlaceAppendRemoveClearAndSave) {
    ScratchFolder dir{"agent"};
    const std::string path = dir.File("Config/ZQM_Update.ini");
    WriteFile(path, "a|la|ra\nb|lb|rb\nc|lc|rc\n");
    SUpdateList list;
    ASSERT_TRUE(list.LoadUpdateList(path.c_str()));

    EXPECT_TRUE(list.AddOrReplaceUpdateItem("b", "lb2", "rb2"));
    EXPECT_TRUE(list.AddOrReplaceUpdateItem("d", "ld", "rd"));
    EXPECT_EQ(Items(list),
              (std::vector<Item>{
                  {"a", "la", "ra"}, {"b", "lb2", "rb2"}, {"c", "lc", "rc"}, {"d", "ld", "rd"}}));
    ASSERT_TRUE(list.SaveUpdateList(path.c_str()));
    EXPECT_EQ(ReadFile(path), "a|la|ra\nb|lb2|rb2\nc|lc|rc\nd|ld|rd\n");

    EXPECT_TRUE(list.RemoveUpdateItem("a"));
    EXPECT_TRUE(list.RemoveUpdateItem("not there"));
    EXPECT_EQ(Items(list),
              (std::vector<Item>{{"b", "lb2", "rb2"}, {"c", "lc", "rc"}, {"d", "ld", "rd"}}));
    ASSERT_TRUE(list.SaveUpdateList(path.c_str()));
    SUpdateList again;
    ASSERT_TRUE(again.LoadUpdateList(path.c_str()));
    EXPECT_EQ(Items(again), Items(list));

    // A texts too long for its buffer changes nothing.
    EXPECT_FALSE(list.AddOrReplaceUpdateItem("b", std::string(256, 'l').c_str(), "r"));
    EXPECT_STREQ(list.FindUpdateItem("b")->localFolder, "lb2");

    list.ClearUpdateList();
    EXPECT_EQ(list.UpdateCount(), 0);
    ASSERT_TRUE(list.SaveUpdateList(path.c_str()));
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_FALSE(list.SaveUpdateList(dir.File("no/such/folder/x.ini").c_str()));
}

TEST(UpdateListOperations, AFullListRefusesANewKeyButReplacesAnExistingOne) {
    SUpdateList list;
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(list.AddOrReplaceUpdateItem(("k" + std::to_string(i)).c_str(), "l", "r"));
    EXPECT_FALSE(list.AddOrReplaceUpdateItem("new", "l", "r"));
    EXPECT_TRUE(list.AddOrReplaceUpdateItem("k7", "l7", "r7"));
    EXPECT_EQ(list.UpdateCount(), 256);
    EXPECT_STREQ(list.UpdateItem(7).remotePath, "r7");
}

TEST(UpdateServerLoad, HostAndPortRules) {
    using Server = std::pair<std::string, int>;
    struct Case {
        const char* what;
        std::string file;
        std::vector<Server> expected;
    };
    const std::string host31(31, 'h');
    std::vector<Case> cases = {
        {"a dotted address alone gets 40901", "10.1.2.3\n", {{"10.1.2.3", 40901}}},
        {"port 0 becomes 40901", "10.1.2.3:0\n", {{"10.1.2.3", 40901}}},
        {"a port that is not a number becomes 40901", "host:abc\n", {{"host", 40901}}},
        {"nothing after the colon", "host:\n", {{"host", 40901}}},
        {"spaces inside the host vanish; the number after the colon is the port",
         " 10. 1 .2.3 : 4000\r\n",
         {{"10.1.2.3", 4000}}},
        {"the first colon splits", "a:12:34\n", {{"a", 12}}},
        {"an empty line still takes a slot", "a:1\n\nb:2\n", {{"a", 1}, {"", 40901}, {"b", 2}}},
        {"a 31-character host fits", host31 + ":5\n", {{host31, 5}}},
        {"a longer host skips its line", host31 + "h:5\nb:2\n", {{"b", 2}}},
    };
    Case many{"lines beyond 64 are not read", "", {}};
    for (int i = 0; i < 70; ++i) {
        many.file += "h" + std::to_string(i) + ":" + std::to_string(1000 + i) + "\n";
        if (i < 64) many.expected.push_back({"h" + std::to_string(i), 1000 + i});
    }
    cases.push_back(many);

    ScratchFolder dir{"agent"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("ZQM_UpdateServer.ini");
        WriteFile(path, c.file);
        SUpdateList list;
        ASSERT_TRUE(list.LoadUpdateServers(path.c_str()));
        std::vector<Server> got;
        for (int i = 0; i < list.ServerCount(); ++i)
            got.push_back({list.Server(i).host, list.Server(i).port});
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ShareListLoad, FileContentsGiveTheExpectedList) {
    struct Share {
        std::string name, folder;
        std::array<int, 4> options;
        bool operator==(const Share&) const = default;
    };
    struct Case {
        const char* what;
        std::string file;
        std::vector<Share> expected;
    };
    std::vector<Case> cases = {
        {"name, folder and four decimal options",
         "update|Share\\update|1|0|0|1\r\n",
         {{"update", "Share\\update", {1, 0, 0, 1}}}},
        {"text that is not a number gives 0; missing options stay 0",
         "s|f|x|12abc|-3\n",
         {{"s", "f", {0, 12, -3, 0}}}},
        {"the first of two equal names wins",
         "s|f1|1\ns|f2|2\nt|g\n",
         {{"s", "f1", {1, 0, 0, 0}}, {"t", "g", {0, 0, 0, 0}}}},
        {"a folder longer than 255 characters skips its line",
         "s|" + std::string(256, 'f') + "\nt|g\n",
         {{"t", "g", {0, 0, 0, 0}}}},
        {"an empty line takes a slot",
         "\ns|f\n",
         {{"", "", {0, 0, 0, 0}}, {"s", "f", {0, 0, 0, 0}}}},
    };
    ScratchFolder dir{"agent"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("ZQM_Share.ini");
        WriteFile(path, c.file);
        SShareList list;
        ASSERT_TRUE(list.LoadShares(path.c_str()));
        std::vector<Share> got;
        for (int i = 0; i < list.Count(); ++i) {
            const auto& s = list.At(i);
            got.push_back(
                {s.name, s.folder, {s.options[0], s.options[1], s.options[2], s.options[3]}});
        }
        EXPECT_EQ(got, c.expected);
    }
    SShareList list;
    EXPECT_FALSE(list.LoadShares(dir.File("absent.ini").c_str()));
}

TEST(InstallListLoad, NineFieldsAndNoDuplicateTest) {
    ScratchFolder dir{"agent"};
    const std::string path = dir.File("ZQM_Install.ini");
    std::string file = "n|l|r|l2|r2|s|Disp|Desc|Path|extra\nn|a\n\n" + std::string("n|") +
                       std::string(256, 'x') + "\n";
    for (int i = 0; i < 300; ++i) file += "x\n";
    WriteFile(path, file);
    SInstallList list;
    ASSERT_TRUE(list.LoadInstallList(path.c_str()));
    ASSERT_EQ(list.Count(), 256);
    const char* expected[9] = {"n", "l", "r", "l2", "r2", "s", "Disp", "Desc", "Path"};
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(list.At(0).fields[i], expected[i]);
    EXPECT_STREQ(list.At(1).fields[0], "n");
    EXPECT_STREQ(list.At(1).fields[1], "a");
    EXPECT_STREQ(list.At(1).fields[2], "");
    EXPECT_STREQ(list.At(2).fields[0], "");
    EXPECT_STREQ(list.At(3).fields[0], "x");  // the over-long line took no slot
}

TEST(ConfigListsLoad, BinaryGarbageLoadsWithinBounds) {
    ScratchFolder dir{"agent"};
    std::mt19937 random(777);
    const std::string path = dir.File("garbage.ini");
    for (int round = 0; round < 10; ++round) {
        std::string bytes(30000, '\0');
        for (char& b : bytes) b = static_cast<char>(random() % 7 == 0 ? '|' : random() & 0xFF);
        WriteFile(path, bytes);
        SUpdateList update;
        SShareList shares;
        SInstallList install;
        ASSERT_TRUE(update.LoadUpdateList(path.c_str()));
        ASSERT_TRUE(update.LoadUpdateServers(path.c_str()));
        ASSERT_TRUE(shares.LoadShares(path.c_str()));
        ASSERT_TRUE(install.LoadInstallList(path.c_str()));
        EXPECT_LE(update.UpdateCount(), 256);
        EXPECT_LE(update.ServerCount(), 64);
        for (int i = 0; i < update.ServerCount(); ++i) {
            EXPECT_LE(std::string(update.Server(i).host).size(), 31u);
            EXPECT_NE(update.Server(i).port, 0);
        }
        EXPECT_LE(shares.Count(), 256);
        EXPECT_LE(install.Count(), 256);
    }
}

}  // namespace
