// Name colours: the round over a query (a scripted one, and SAdoQuery against
// the SQLite ODBC driver through the real driver manager), and the 0xFF02
// packet handed to the host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "extension/db/SAdoQuery.h"
#include "extension/namecolour/NameColourRound.h"
#include "tests/extension/support/SqliteDatabase.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace zqm {
namespace {

using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

// Serves rows from memory in place of a database and notes the SQL it is given. It does not
// interpret the SQL, so neither "top 200" nor "color>0" has an effect on its rows.
class ScriptedQuery : public SQuery {
public:
    bool Execute(const char* sql) override {
        executed.emplace_back(sql);
        // A failing Execute leaves the rows in place, which imitates an error that comes after
        // some rows were read.
        return !failAfterRows;
    }
    std::size_t RowCount() const override { return rows.size(); }
    std::string FieldText(std::size_t row, const char* column) const override {
        if (row >= rows.size()) return std::string();
        // The lookup is exact, so the round must ask for "charid" and "color" in lower case when
        // it runs on this class.
        const auto it = rows[row].find(column);
        return it == rows[row].end() ? std::string() : it->second;
    }
    // Only the call is noted. The rows stay, so tests check the flag and not RowCount.
    void ReleaseRows() override { released = true; }

    std::vector<std::map<std::string, std::string>> rows;
    std::vector<std::string> executed;
    bool failAfterRows = false;
    bool released = false;
};

// Keeps a copy of each packet and the host object passed with it. Setting "object" to 0 plays a
// host that has no object yet.
class RecordingHost : public NameColourHost {
public:
    std::uint32_t HostObject() override { return object; }
    void SendNameColours(const std::uint8_t* packet, std::uint32_t length,
                         std::uint32_t hostObject) override {
        packets.emplace_back(packet, packet + length);
        objects.push_back(hostObject);
    }
    std::uint32_t object = 0x1234;
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::uint32_t> objects;
};

// Reads four bytes with the lowest first. The top byte is widened to unsigned before the shift,
// because a value of 0x80 or more shifted by 24 would not fit an int. The caller must make sure
// that at + 4 is within the packet.
std::uint32_t U32(const std::vector<std::uint8_t>& p, std::size_t at) {
    return p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) |
           (static_cast<std::uint32_t>(p[at + 3]) << 24);
}

TEST(NameColourRoundTest, OneRowMakesA26BytePacketWithTheTopByteSet) {
    ScriptedQuery query;
    query.rows = {{{"charid", "1001"}, {"color", "65280"}}};  // 0x0000FF00
    RecordingHost host;
    EXPECT_EQ(NameColourRound(query, host), 1u);
    ASSERT_EQ(query.executed,
              std::vector<std::string>{"select top 200 charid,color from chars where color>0"});
    ASSERT_EQ(host.packets.size(), 1u);
    // The code 0xFF02 takes 2 bytes, the pair 8, and 16 zero bytes follow, which makes 26. The id
    // 1001 is 0x3E9, sent as E9 03 00 00. The colour 0x0000FF00 gets its top byte set and becomes
    // 0xFF00FF00, sent as 00 FF 00 FF.
    const std::vector<std::uint8_t> expected = {0x02, 0xFF, 0xE9, 0x03, 0, 0, 0x00, 0xFF, 0x00,
                                                0xFF, 0,    0,    0,    0, 0, 0,    0,    0,
                                                0,    0,    0,    0,    0, 0, 0,    0};
    EXPECT_EQ(host.packets[0], expected);
    EXPECT_EQ(host.objects[0], 0x1234u);
    EXPECT_TRUE(query.released);
}

TEST(NameColourRoundTest, ValuesAreReadAsSignedDecimalText) {
    ScriptedQuery query;
    query.rows = {
        {{"charid", "7"}, {"color", "4278190335"}},     // top byte already set: beyond int, clamped
        {{"charid", "-2"}, {"color", "-1"}},            // 0xFFFFFFFF stays
        {{"charid", "12abc"}, {"color", " 16711680"}},  // trailing text ignored, blanks skipped
        {{"charid", "abc"}, {"color", ""}},             // no digits: 0 (NULL reads as empty)
        {{"color", "5"}},                               // a missing column reads as empty
    };
    RecordingHost host;
    ASSERT_EQ(NameColourRound(query, host), 5u);
    const std::vector<std::uint8_t>& p = host.packets.at(0);
    ASSERT_EQ(p.size(), 8u * 5 + 18);
    // In the first row 4278190335 does not fit an int and is clamped to 0x7FFFFFFF. Setting the
    // top byte then gives 0xFFFFFFFF. In the third row 16711680 is 0xFF0000, which becomes
    // 0xFFFF0000.
    const std::uint32_t expected[5][2] = {{7, 0xFFFFFFFFu},
                                          {0xFFFFFFFEu, 0xFFFFFFFFu},
                                          {12, 0xFFFF0000u},
                                          {0, 0xFF000000u},
                                          {0, 0xFF000005u}};
    for (std::size_t i = 0; i < 5; ++i) {
        // Pair i starts at byte 2 + 8 * i with the id, and its colour follows four bytes later.
        EXPECT_EQ(U32(p, 2 + 8 * i), expected[i][0]) << i;
        EXPECT_EQ(U32(p, 6 + 8 * i), expected[i][1]) << i;
    }
    // Five pairs end at byte 42, and the 16 bytes from there to the end at 58 must be zero.
    for (std::size_t i = 2 + 8 * 5; i < p.size(); ++i) EXPECT_EQ(p[i], 0) << i;
}

TEST(NameColourRoundTest, AtMost200PairsAreSent) {
    ScriptedQuery query;
    // The scripted query returns all 250 rows whatever the SQL says, so the round itself has to
    // stop at 200.
    for (int i = 1; i <= 250; ++i)
        query.rows.push_back({{"charid", std::to_string(i)}, {"color", "1"}});
    RecordingHost host;
    EXPECT_EQ(NameColourRound(query, host), 200u);
    const std::vector<std::uint8_t>& p = host.packets.at(0);
    ASSERT_EQ(p.size(), 8u * 200 + 18);
    EXPECT_EQ(U32(p, 2), 1u);
    // The last pair, number 199 counted from 0, carries the id 200, so the first rows are kept and
    // the later ones dropped.
    EXPECT_EQ(U32(p, 2 + 8 * 199), 200u);
}

TEST(NameColourRoundTest, NothingIsHandedOverWithoutRowsOrHostObject) {
    {
        ScriptedQuery empty;
        RecordingHost host;
        EXPECT_EQ(NameColourRound(empty, host), 0u);
        EXPECT_TRUE(host.packets.empty());
    }
    {
        ScriptedQuery query;
        query.rows = {{{"charid", "1"}, {"color", "2"}}};
        RecordingHost host;
        // There is a row to send, but a host object of 0 means nobody can take it, and the round
        // reports 0.
        host.object = 0;
        EXPECT_EQ(NameColourRound(query, host), 0u);
        EXPECT_TRUE(host.packets.empty());
    }
}

TEST(NameColourRoundTest, AnErrorKeepsTheRowsReadBeforeIt) {
    ScriptedQuery query;
    query.rows = {{{"charid", "3"}, {"color", "4"}}};
    query.failAfterRows = true;
    RecordingHost host;
    // The round goes by the rows present and not by the result of Execute.
    EXPECT_EQ(NameColourRound(query, host), 1u);
    EXPECT_EQ(host.packets.at(0).size(), 26u);
}

// SAdoQuery against SQLite. SQLite has no "top"; the test-only rewrite
// library takes it in its "limit" form (see SqliteTopShim.c).
class SAdoQueryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_GLOBAL offers the symbols of the library to those loaded later, so it has to be in
        // place before the first connection brings in the driver manager and the driver.
        ASSERT_NE(dlopen(ZQM_TOP_SHIM, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so machines without the driver
        // report a skip and not a failure.
        if (access(ZQM_SQLITE_ODBC_DRIVER, R_OK) != 0) GTEST_SKIP() << "no SQLite ODBC driver";
    }
    // The driver is named by its file path, so it needs no entry in the ODBC configuration of the
    // machine.
    std::string ConnectionString() const {
        return std::string("Driver=") + ZQM_SQLITE_ODBC_DRIVER +
               ";Database=" + m_folder.File("game.db") + ";";
    }
    void MakeDatabase(const std::vector<std::pair<std::string, std::string>>& rows) {
        std::string error;
        ASSERT_TRUE(test::RunSqlite(ZQM_SQLITE_ODBC_DRIVER, m_folder.File("game.db"),
                                    test::CharsTable(rows), &error))
            << error;
    }
    ScratchFolder m_folder{"ext"};
};

TEST_F(SAdoQueryTest, RoundReadsTheFirst200ColouredCharacters) {
    // These two rows come first in the table but fail "color>0", so the first pair sent must be
    // 1001.
    std::vector<std::pair<std::string, std::string>> rows = {{"900", "0"}, {"901", "-5"}};
    for (int i = 1; i <= 250; ++i)
        rows.emplace_back(std::to_string(1000 + i), std::to_string(i * 0x10101));
    MakeDatabase(rows);
    SAdoQuery query;
    ASSERT_TRUE(query.Open(ConnectionString())) << query.LastError();
    RecordingHost host;
    ASSERT_EQ(NameColourRound(query, host), 200u);
    const std::vector<std::uint8_t>& p = host.packets.at(0);
    ASSERT_EQ(p.size(), 1618u);
    for (std::size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(U32(p, 2 + 8 * i), 1001 + i);
        ASSERT_EQ(U32(p, 6 + 8 * i), (static_cast<std::uint32_t>(i + 1) * 0x10101u) | 0xFF000000u);
    }
    EXPECT_EQ(query.RowCount(), 0u);  // rows released after the round
    // The connection stays open for the next round.
    EXPECT_EQ(NameColourRound(query, host), 200u);
}

TEST_F(SAdoQueryTest, ReadsNamesAndTextWithNullAsEmpty) {
    MakeDatabase({{"5", ""}, {"", "7"}});
    SAdoQuery query;
    ASSERT_TRUE(query.Open(ConnectionString())) << query.LastError();
    ASSERT_TRUE(query.Execute("select charid, color, name from chars order by rowid"));
    EXPECT_EQ(query.ColumnNames(), (std::vector<std::string>{"charid", "color", "name"}));
    ASSERT_EQ(query.RowCount(), 2u);
    // Here column names are matched without regard to case, unlike in ScriptedQuery.
    EXPECT_EQ(query.FieldText(0, "CHARID"), "5");
    EXPECT_EQ(query.FieldText(0, "color"), "");
    EXPECT_EQ(query.FieldText(1, "charid"), "");
    EXPECT_EQ(query.FieldText(1, "color"), "7");
    // An unknown column and a row past the end both read as empty, just like NULL, so FieldText
    // cannot tell these apart.
    EXPECT_EQ(query.FieldText(1, "nosuch"), "");
    EXPECT_EQ(query.FieldText(2, "color"), "");

    EXPECT_FALSE(query.Execute("select * from nosuch"));
    // The two rows of the earlier query must not survive a failed Execute, or a caller could take
    // them for the new result.
    EXPECT_EQ(query.RowCount(), 0u);
    EXPECT_NE(query.LastError().find("SAdoQuery::Execute"), std::string::npos);
}

TEST_F(SAdoQueryTest, FailedOpenSaysWhyAndNeverShowsTheConnectionString) {
    SAdoQuery query;
    EXPECT_FALSE(query.Open("Driver={No Such Driver Zqm};Server=x;UID=sa;PWD=Secret-4711;"));
    EXPECT_NE(query.LastError().find("cannot connect"), std::string::npos) << query.LastError();
    // The error text may end up in a log, so it must not repeat the password from the connection
    // string.
    EXPECT_EQ(query.LastError().find("Secret-4711"), std::string::npos) << query.LastError();
    EXPECT_FALSE(query.IsOpen());
    EXPECT_FALSE(query.Execute("select 1"));

    SAdoQuery noManager;
    // The second argument names the driver manager library to load. When loading fails, the error
    // has to name that library.
    EXPECT_FALSE(noManager.Open(ConnectionString(), "libzqm-no-such-odbc.so.9"));
    EXPECT_NE(noManager.LastError().find("libzqm-no-such-odbc.so.9"), std::string::npos);
}

}  // namespace
}  // namespace zqm
