// The encrypted database list: the key tool's lines decrypt, the line rules,
// the grouping rules and a missing or wrong key.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "patcher/base/BaseFolder.h"
#include "patcher/db/DatabaseList.h"
#include "patcher/log/PatchLog.h"
#include "platform/Environment.h"
#include "tests/patcher/db/OdbcTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tools/dblist/DbListMaker.h"

namespace {

using zqm::DatabaseTable;
using zqm::DbListKey;
using zqm::test::ReadFile;
using zqm::test::WriteFile;

// Collects the log lines in memory, so tests can check which messages a load gave, or that it gave
// none.
class MemoryPane : public zqm::PatchLogPane {
public:
    void AppendLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// One key pair for the whole process: generating one takes a moment.
const zqm::dblist::KeyTexts& TestKey() {
    // Built on the first call and shared by the later ones; a failed generation is reported in the
    // test that happens to call first.
    static const zqm::dblist::KeyTexts key = [] {
        zqm::dblist::KeyTexts k;
        std::string error;
        if (!zqm::dblist::GenerateKey(k, error)) ADD_FAILURE() << error;
        return k;
    }();
    return key;
}

// Needs just the first two key texts. A failure is recorded without stopping the test, and the
// cipher text is returned as it stands. A null low passes no chosen low bytes.
std::string Encrypt(const zqm::dblist::KeyTexts& key, const std::string& password,
                    const std::array<std::uint8_t, 16>* low = nullptr) {
    std::string cipher, error;
    EXPECT_TRUE(
        zqm::dblist::EncryptPassword(key.texts[0], key.texts[1], password, cipher, error, low))
        << error;
    return cipher;
}

// ASSERT_TRUE leaves this helper only; the calling test goes on after a failed load.
void Load(DbListKey& key, const zqm::dblist::KeyTexts& texts) {
    std::string error;
    ASSERT_TRUE(key.LoadTexts(texts.texts, error)) << error;
}

class DatabaseListTest : public ::testing::Test {
protected:
    // The pane is a member of the fixture, so it is attached for one test at a time and detached
    // before it is destroyed.
    void SetUp() override { zqm::AttachPatchLogPane(&m_pane); }
    void TearDown() override { zqm::AttachPatchLogPane(nullptr); }

    // The name lets one test keep several key files side by side; the returned path goes straight
    // to LoadDatabaseList.
    std::string WriteKey(const zqm::dblist::KeyTexts& key, const char* name = "list.key") {
        const std::string path = (m_dir / name).string();
        WriteFile(path, zqm::dblist::FormatKeyFile(key, false));
        return path;
    }
    std::string WriteList(const std::string& text) {
        const std::string path = (m_dir / "list.ini").string();
        WriteFile(path, text);
        return path;
    }

    zqm::test::ScratchFolder m_dir{"dblist"};
    MemoryPane m_pane;
};

// Encrypts five passwords with three choices of low bytes each and expects all 15 to come back
// unchanged. Among them are the empty password, one with separators and braces, one with non-ASCII
// bytes and one of the greatest allowed length.
TEST_F(DatabaseListTest, PasswordsDecryptWhateverTheLowBytesHold) {
    DbListKey key;
    Load(key, TestKey());
    const std::array<std::uint8_t, 16> zeros{}, ones = [] {
        std::array<std::uint8_t, 16> a;
        a.fill(0xFF);
        return a;
    }();
    const std::string passwords[] = {"secret", "p;w{d}=x,y", std::string("\xC3\xA9t\xC3\xA9"), "",
                                     std::string(zqm::dblist::kMaxPassword, 'z')};
    for (const std::string& password : passwords) {
        // The cast gives the three list elements one common type; with a bare nullptr the loop
        // would not compile.
        for (const auto* low :
             {&zeros, &ones, static_cast<const std::array<std::uint8_t, 16>*>(nullptr)}) {
            const std::string cipher = Encrypt(TestKey(), password, low);
            // 256 hex digits are 128 bytes, whatever the length of the password.
            ASSERT_EQ(cipher.size(), 256u);
            EXPECT_EQ(zqm::DecryptPassword(cipher, key), password);
        }
    }
    // The ciphertext's digit order: reversing the text gives another number.
    const std::string cipher = Encrypt(TestKey(), "secret");
    EXPECT_NE(zqm::DecryptPassword(std::string(cipher.rbegin(), cipher.rend()), key), "secret");
}

TEST_F(DatabaseListTest, ReversedHexReadsLowNibbleFirstAndInvalidDigitsAsZero) {
    // The first digit of a pair is the low half of the byte, so 1 and a give 0xA1.
    EXPECT_EQ(zqm::ReversedHex("1a"), std::vector<std::uint8_t>({0xA1}));
    // Pairs are 0f, F0 and x9; x counts as 0, so the last byte is 0x90. Upper and lower case
    // digits are equal.
    EXPECT_EQ(zqm::ReversedHex("0fF0x9"), std::vector<std::uint8_t>({0xF0, 0x0F, 0x90}));
    EXPECT_EQ(zqm::ReversedHex("123"),
              std::vector<std::uint8_t>({0x21}));  // lone last digit ignored
    EXPECT_EQ(zqm::dblist::ToReversedHex({0xA1, 0x0F}), "1af0");
}

// Runs single lines through the parser, accepted and rejected ones mixed, and compares the fields
// of those accepted.
TEST_F(DatabaseListTest, LineRules) {
    DbListKey key;
    Load(key, TestKey());
    const std::string c = Encrypt(TestKey(), "pw");
    std::string spaced;
    // Puts a blank before each 16th digit, 16 in all, making 272 characters. substr gives a string
    // to append to; adding a plain char to the literal would move a pointer instead.
    for (std::size_t i = 0; i < c.size(); ++i) spaced += (i % 16 == 0 ? " " : "") + c.substr(i, 1);
    // One name at the length limit and one just over it. name255 must outlive the table below,
    // which keeps a pointer to its text.
    const std::string name255(255, 'n'), name256(256, 'n');
    struct Case {
        std::string line;
        bool accepted;
        const char* server;
        const char* database;
        const char* user;
        const char* password;  // nullptr: not checked
    } cases[] = {
        {"srv,db,user," + c + "\n", true, "srv", "db", "user", "pw"},
        {" s r v , d b ,us er," + spaced + " \r\n", true, "srv", "db", "user", "pw"},
        {"srv,db,user," + c + ",anything after the fourth comma", true, "srv", "db", "user", "pw"},
        {"srv,db,user," + c.substr(0, 255) + "\n", false, "", "", "", nullptr},
        // 256 characters before the spaces are removed is enough to be taken.
        {"srv,db,user," + c.substr(0, 254) + "  \n", true, "srv", "db", "user", nullptr},
        {"srv,,user," + c, false, "", "", "", nullptr},
        {"   ,db,user," + c, false, "", "", "", nullptr},
        {"srv,db,user", false, "", "", "", nullptr},
        {"srv,db\n,user," + c, false, "", "", "", nullptr},
        {"srv,db\r" + c, false, "", "", "", nullptr},
        {name255 + ",db,user," + c, true, name255.c_str(), "db", "user", "pw"},
        {name256 + ",db,user," + c, false, "", "", "", nullptr},
        {"srv,db," + name256 + "," + c, false, "", "", "", nullptr},
    };
    for (const Case& t : cases) {
        zqm::DatabaseListEntry entry;
        // Stops at the first wrong verdict, since the fields of an entry mean nothing when the
        // parser's answer is not the expected one.
        ASSERT_EQ(zqm::ParseDatabaseListLine(t.line.c_str(), key, entry), t.accepted) << t.line;
        if (!t.accepted) continue;
        EXPECT_EQ(entry.server, t.server);
        EXPECT_EQ(entry.database, t.database);
        EXPECT_EQ(entry.user, t.user);
        // The line with 254 digits and two blanks is accepted, but its shortened number gives no
        // predictable password, so that is left unchecked.
        if (t.password) {
            EXPECT_EQ(entry.password, t.password);
        }
    }
}

// Names that differ only in case share one group, which keeps the spelling of its first line.
// Servers are compared exactly, so s1 and S1 both stay, while the second s1 is dropped and u1 with
// p1 remains.
TEST_F(DatabaseListTest, GroupsIgnoreCaseServersDoNot) {
    const auto& k = TestKey();
    // Mixes both kinds of line end, and the last line has none; it must still be loaded.
    const std::string list = "s1,GameDB,u1," + Encrypt(k, "p1") + "\n" + "s2,gamedb,u2," +
                             Encrypt(k, "p2") + "\r\n" + "s1,GAMEDB,u3," + Encrypt(k, "p3") +
                             "\n" +                                       // same server: dropped
                             "S1,GameDB,u4," + Encrypt(k, "p4") + "\n" +  // other case: kept
                             "short,line,x,y\n" + "s1,LogDB,u5," + Encrypt(k, "p5");
    DatabaseTable table;
    zqm::LoadDatabaseList(table, WriteList(list), WriteKey(k));
    ASSERT_EQ(table.Groups().size(), 2u);
    const zqm::DatabaseGroup* game = zqm::FindDatabaseGroup(table, "GameDB");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->name, "GameDB");
    ASSERT_EQ(game->servers.size(), 3u);
    // The servers keep the order of the list: its first, second and fourth lines.
    const char* expected[3][3] = {{"s1", "u1", "p1"}, {"s2", "u2", "p2"}, {"S1", "u4", "p4"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(game->servers[i].server, expected[i][0]);
        EXPECT_EQ(game->servers[i].user, expected[i][1]);
        EXPECT_EQ(game->servers[i].password, expected[i][2]);
    }
    // Lookup is stricter than grouping: it wants the stored spelling exactly and does not trim a
    // trailing blank.
    EXPECT_EQ(zqm::FindDatabaseGroup(table, "gamedb"), nullptr);
    EXPECT_EQ(zqm::FindDatabaseGroup(table, "GameDB "), nullptr);
    ASSERT_NE(zqm::FindDatabaseGroup(table, "LogDB"), nullptr);
    EXPECT_EQ(zqm::FindDatabaseGroup(table, "LogDB")->servers.at(0).password, "p5");
    // Neither the duplicate server nor the malformed line leaves a message.
    EXPECT_TRUE(m_pane.lines.empty());
}

TEST_F(DatabaseListTest, TableCapacitiesDropSilently) {
    DatabaseTable table;
    // Of 70 names, db0 to db63 fill the table, and db64 is the first one left out.
    for (int g = 0; g < 70; ++g)
        zqm::AddDatabaseEntry(table, ("db" + std::to_string(g)).c_str(), "s", "u", "p");
    EXPECT_EQ(table.Groups().size(), 64u);
    EXPECT_EQ(zqm::FindDatabaseGroup(table, "db64"), nullptr);
    // DB0 joins the existing group db0, which already holds server s. So s0 to s510 still fit,
    // making 512, and the rest are dropped.
    for (int s = 0; s < 600; ++s)
        zqm::AddDatabaseEntry(table, "DB0", ("s" + std::to_string(s)).c_str(), "u", "p");
    EXPECT_EQ(zqm::FindDatabaseGroup(table, "db0")->servers.size(), 512u);
}

TEST_F(DatabaseListTest, MissingListOrKey) {
    DatabaseTable table;
    // No list: nothing, not even a message.
    zqm::LoadDatabaseList(table, (m_dir / "absent.ini").string(), WriteKey(TestKey()));
    EXPECT_TRUE(table.Groups().empty());
    EXPECT_TRUE(m_pane.lines.empty());

    // A list without its key, or with a key file that is no key: one clear
    // line and an empty table.
    const std::string list = WriteList("s1,db,u1," + Encrypt(TestKey(), "p1") + "\n");
    zqm::dblist::KeyTexts badDigits = TestKey();
    // Leaves the text one digit short, so the key file is readable but its content is not a usable
    // key.
    badDigits.texts[3].pop_back();
    zqm::dblist::KeyTexts evenPrime = TestKey();
    // The texts are reversed hex, so the character at index 0 is the lowest digit, and 0 there
    // makes the number even.
    evenPrime.texts[3][0] = '0';  // lowest digit of p: now even
    const std::string keys[] = {(m_dir / "absent.key").string(), WriteKey(badDigits, "digits.key"),
                                WriteKey(evenPrime, "even.key")};
    for (const std::string& keyPath : keys) {
        // Cleared in each round, so that the count of one below belongs to this key alone.
        m_pane.lines.clear();
        zqm::LoadDatabaseList(table, list, keyPath);
        EXPECT_TRUE(table.Groups().empty()) << keyPath;
        ASSERT_EQ(m_pane.lines.size(), 1u) << keyPath;
        // The message has to name the key file, so that an operator can see which path was tried.
        EXPECT_NE(m_pane.lines[0].find(keyPath), std::string::npos) << m_pane.lines[0];
        EXPECT_EQ(m_pane.lines[0].find("<error>"), std::string::npos);
    }
}

// A well-formed key from another pair is not detected when loading: the entry is kept and its
// password simply comes out different.
TEST_F(DatabaseListTest, WrongKeyGivesOtherPasswordsNotACrash) {
    zqm::dblist::KeyTexts other;
    std::string error;
    ASSERT_TRUE(zqm::dblist::GenerateKey(other, error)) << error;
    DatabaseTable table;
    zqm::LoadDatabaseList(table, WriteList("s1,db,u1," + Encrypt(TestKey(), "p1") + "\n"),
                          WriteKey(other, "other.key"));
    ASSERT_EQ(table.Groups().size(), 1u);
    EXPECT_NE(table.Groups()[0].servers.at(0).password, "p1");
}

// The key tool end to end, with the default places under the base folder.
TEST_F(DatabaseListTest, KeyToolWritesWhatThePatcherReads) {
    // The tool with blank-separated arguments, the input on its standard
    // input; its exit status (output without the "\r" of Windows line ends).
    auto run = [&](const std::string& args, const std::string& input, std::string& output) {
        // The first word is the path of the program itself; the arguments follow.
        std::vector<std::string> words = {ZQM_DBLIST_TOOL};
        for (std::size_t at = 0; at < args.size();) {
            // After the last word find gives npos, which min cuts to the length of the text; at
            // then passes the end and the loop stops. An argument cannot contain a blank itself.
            const std::size_t blank = std::min(args.find(' ', at), args.size());
            words.push_back(args.substr(at, blank - at));
            at = blank + 1;
        }
        zqm::test::ChildOptions options;
        // Error text is dropped, so output holds just what the tool writes to its standard output.
        options.errors = zqm::test::ChildStream::Discard;
        zqm::test::ChildProcess tool(words, options);
        tool.WriteInput(input);
        // Closing the input lets the tool see its end before the test starts to read the output.
        tool.CloseStdin();
        output.clear();
        tool.ReadToEnd(&output, nullptr, 60000);
        output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
        return tool.Wait();
    };
    std::string out;
    EXPECT_EQ(run("--help", "", out), 0);
    EXPECT_NE(out.find("genkey"), std::string::npos);
    // An unknown command has its own exit status, 2.
    EXPECT_EQ(run("bogus", "", out), 2);

    std::filesystem::create_directories(m_dir.Path() / "Config");
    // This is the place where the load without paths, further down, looks for the key.
    const std::string privateKey = (m_dir / "Config/ZQMServer_Patch_DBList.key").string();
    const std::string publicKey = (m_dir / "list.pub").string();
    ASSERT_EQ(run("genkey " + privateKey + " " + publicKey, "", out), 0);
#ifndef _WIN32  // POSIX permissions; a Windows file takes the access of its folder
    EXPECT_EQ(
        std::filesystem::status(privateKey).permissions() & std::filesystem::perms::others_read,
        std::filesystem::perms::none);
#endif
    // Same paths as before: the tool must refuse, or the lists already encrypted for the old key
    // could no longer be read.
    EXPECT_NE(run("genkey " + privateKey + " " + publicKey, "", out), 0);  // never replaced
    EXPECT_EQ(ReadFile(publicKey).find("d="), std::string::npos);          // public part only

    std::string list;
    // The password comes through standard input, and its line end is not part of it, as the check
    // after loading shows. It also contains the characters that need care in connection strings.
    ASSERT_EQ(run("line " + publicKey + " 127.0.0.1 zq_gamedata sa", "s3cret;{x}\n", out), 0);
    list += out;
    ASSERT_EQ(run("line " + publicKey + " 127.0.0.2 zq_gamedata sa", "other\n", out), 0);
    list += out;
    // A comma inside the server name would shift the later fields of the line, so the tool has to
    // reject it.
    EXPECT_NE(run("line " + publicKey + " a,b zq_gamedata sa", "x\n", out), 0);
    WriteFile(m_dir / "Config/__temp_ServerPatch_DBList.ini", list);

    ASSERT_EQ(run("show " + privateKey + " " + m_dir.File("Config/__temp_ServerPatch_DBList.ini"),
                  "", out),
              0);
    // One line per entry with database, server and user, separated by tabs; no password is
    // printed.
    EXPECT_EQ(out, "zq_gamedata\t127.0.0.1\tsa\nzq_gamedata\t127.0.0.2\tsa\n");

    // A value left in the environment would override the default key place, so it is removed
    // before the load.
    zqm::platform::RemoveEnvironmentValue(zqm::kDbListKeyEnvironment);
    zqm::SetBaseFolder(m_dir.Path().string());
    DatabaseTable table;
    zqm::LoadDatabaseList(table);
    // The base folder is shared by the whole process, so it is set back at once, before an
    // assertion can end the test.
    zqm::SetBaseFolder(".");
    const zqm::DatabaseGroup* group = zqm::FindDatabaseGroup(table, "zq_gamedata");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->servers.size(), 2u);
    EXPECT_EQ(group->servers[0].password, "s3cret;{x}");
    EXPECT_EQ(group->servers[1].password, "other");

    // ZQM_DBLIST_KEY names another key file.
    std::filesystem::rename(privateKey, m_dir / "moved.key");
    zqm::platform::SetEnvironmentValue(zqm::kDbListKeyEnvironment,
                                       (m_dir / "moved.key").string().c_str());
    zqm::SetBaseFolder(m_dir.Path().string());
    DatabaseTable moved;
    zqm::LoadDatabaseList(moved);
    zqm::SetBaseFolder(".");
    // Removed before the checks, so later tests in this process do not inherit it.
    zqm::platform::RemoveEnvironmentValue(zqm::kDbListKeyEnvironment);
    EXPECT_EQ(moved.Groups().size(), 1u);
    // Covers both loads: neither one wrote a message.
    EXPECT_TRUE(m_pane.lines.empty());
}

}  // namespace
