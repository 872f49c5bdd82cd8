// The SQL steps end to end on the SQLite ODBC driver registered as
// "SQL Server": real zip packages, the real driver manager, database files
// named by the database names.
#include <gtest/gtest.h>

#include <string>

#include "patcher/db/DatabaseTable.h"
#include "patcher/sql/PatchSql.h"
#include "patcher/sql/QueryToDB.h"
#include "tests/patcher/sql/SqlStepFixture.h"
#include "tests/support/Files.h"

namespace {

using zqm::test::QueryScalar;
using zqm::test::Utf16;

class PatchSqlSqliteTest : public zqm::test::SqlStepFixture {
protected:
    void SetUp() override {
        zqm::test::RegisterSqlServerDriver(zqm::test::kSqliteOdbcDriver);
        SqlStepFixture::SetUp();
        // The full path serves both as the group name in the database table and as the database
        // name the driver opens, so the config text below must use the same string. It has to be
        // set before Exec, which falls back to it.
        m_db = (m_dir / "game.db").string();
        zqm::AddDatabaseEntry(zqm::TheDatabaseTable(), m_db.c_str(), "local", "sa", "pw");
        Configure("[PATCH_SQL_SCHEMA_LIST]\n<sql_target_db> " + m_db +
                  "\n<sql_src> *.sql\n"
                  "[PATCH_SQL_DATA_LIST]\n<sql_target_db> " +
                  m_db + "\n<sql_src> *.txt\n");
        Exec("CREATE TABLE t(a)");
    }
    // An empty db means game.db. The query uses its own login arguments instead of going through
    // the steps under test, so it checks them independently.
    std::string Scalar(const char* sql, const std::string& db = {}) {
        return QueryScalar("local", (db.empty() ? m_db : db).c_str(), "sa", "pw", sql);
    }
    void Exec(const char* sql) { Scalar(sql); }
    // Joins the values in insertion order, so rows 1 and 2 give "1|2". group_concat yields NULL
    // over no rows; coalesce turns that into "", which is what the rollback tests compare with.
    std::string Rows() {
        return Scalar(
            "SELECT coalesce(group_concat(a, '|'), '') FROM (SELECT a FROM t ORDER BY rowid)");
    }

    std::string m_db;
};

TEST_F(PatchSqlSqliteTest, SchemaBatchesRunInOneTransaction) {
    // Four batches: the separator is accepted in either case, with blanks or tabs around it and
    // either line ending, and the last batch needs none after it. The %d must reach the table
    // unchanged, which would fail if script text were used as a format string.
    const std::string ok =
        "INSERT INTO t VALUES (1)\r\nGO\r\nINSERT INTO t VALUES (2)\n go \n"
        "INSERT INTO t VALUES ('x%d')\n\tGo\t\r\nINSERT INTO t VALUES (3)";
    zqm::PatchSqlSchema(
        MakePackage("ok", {{"sql/Schema_OK.sql", ok}, {"small.sql", "GO\n\n"}}).c_str());
    EXPECT_EQ(Rows(), "1|2|x%d|3");
    EXPECT_EQ(zqm::PatchErrorCount(), 0u) << Pane();
    // The whole pane is compared, so this also proves that the four-byte small.sql leaves no begin
    // line and no error.
    EXPECT_EQ(m_pane.lines,
              (std::vector<std::string>{"PPatchSqlSchema::begin Schema_OK.sql",
                                        "\tPPatchSql::queryto local," + m_db + ",sa"}));

    // The second batch fails: the first is rolled back, the error names batch 1.
    const std::string bad =
        "INSERT INTO t VALUES (10)\nGO\nINSERT INTO nowhere VALUES (1)\nGO\nINSERT INTO t VALUES "
        "(11)\n";
    m_pane.lines.clear();
    zqm::PatchSqlSchema(MakePackage("bad", {{"bad.sql", bad}}).c_str());
    EXPECT_EQ(Rows(), "1|2|x%d|3");
    EXPECT_EQ(zqm::PatchErrorCount(), 1u);
    // ASSERT rather than EXPECT, because the indexing below would run past the vector if fewer
    // lines had been written.
    ASSERT_EQ(m_pane.lines.size(), 4u) << Pane();
    // Batches are numbered from 0, so num=1 is the insert into nowhere. rfind with position 0
    // returning 0 means "starts with".
    EXPECT_EQ(m_pane.lines[2].rfind("<error> QueryToDB::ansi db.Query schema num=1, -1, ", 0), 0u)
        << Pane();
    EXPECT_NE(m_pane.lines[2].find("no such table: nowhere"), std::string::npos);
    EXPECT_NE(m_pane.lines[2].find(", SQL STATE: HY000, NATIVE ERROR: 1 (0x1)"), std::string::npos);
    EXPECT_EQ(m_pane.lines[3], "QueryToDB::db.RollbackEndTrans");
}

TEST_F(PatchSqlSqliteTest, SchemaScriptWithoutBatches) {
    // Neither file yields a batch: the 8-bit one holds only the word abc, the UTF-16 one only
    // blanks and a comment marker. Each reports its own error, and no target is queried.
    zqm::PatchSqlSchema(MakePackage("none", {{"a.sql", "  \r\n abc \r\n"},
                                             {"u.sql", Utf16("\r\n\t\r\n  -- \r\n", true)}})
                            .c_str());
    EXPECT_TRUE(HasLine("<error> ProcessPatchSqlSchema::no have query ansi")) << Pane();
    EXPECT_TRUE(HasLine("<error> ProcessPatchSqlSchema::no have query uni")) << Pane();
    EXPECT_EQ(zqm::PatchErrorCount(), 2u);
    EXPECT_TRUE(LinesStartingWith("\tPPatchSql::queryto").empty());
}

TEST_F(PatchSqlSqliteTest, DataLinesJoinSkipTrimAndCommit) {
    // The first line ends in "values", so it is joined with "(1)" into one statement. The GO, lone
    // bracket and empty lines are skipped. The next line loses its leading blanks and "=" and its
    // trailing slashes, leaving a plain insert of 2.
    const std::string data =
        "INSERT INTO t (a) values \t\r\n"
        "(1)\r\n"
        "GO\r\n"
        ")\r\n"
        "\r\n"
        " \t= INSERT INTO t (a) VALUES (2) /\\ \r\n"
        "INSERT INTO t (a) VALUES ('100%s')\r\n"
        "insert into t (a) VALUES\r\n";  // the last line ends with "values": never run
    zqm::PatchSqlData(MakePackage("data", {{"data.txt", data}}).c_str());
    EXPECT_EQ(Rows(), "1|2|100%s");
    EXPECT_EQ(zqm::PatchErrorCount(), 0u) << Pane();
    EXPECT_EQ(m_pane.lines,
              (std::vector<std::string>{"PPatchSqlData::begin data.txt",
                                        "\tPPatchSql::queryto local," + m_db + ",sa"}));
}

TEST_F(PatchSqlSqliteTest, DataFailureRollsBackAndNamesLineAndStatement) {
    const std::string data =
        "INSERT INTO t VALUES (7)\n"
        "INSERT INTO t VALUES (8)\n"
        "INSERT INTO nowhere (a) values\n"
        "('50%')\n"
        "INSERT INTO t VALUES (9)\n";
    zqm::PatchSqlData(MakePackage("data", {{"data.txt", data}}).c_str());
    EXPECT_EQ(Rows(), "");
    // One failure counts twice, since the driver's message and the statement text are separate
    // error lines.
    EXPECT_EQ(zqm::PatchErrorCount(), 2u);
    ASSERT_EQ(m_pane.lines.size(), 5u) << Pane();
    EXPECT_EQ(m_pane.lines[2].rfind("<error> QueryToDB::ansi db.Query by line line=4,err=-1, ", 0),
              0u)
        << Pane();
    EXPECT_NE(m_pane.lines[2].find("no such table: nowhere"), std::string::npos);
    // The two lines are joined with nothing between them, hence "values('50%')", and the percent
    // sign is printed as it stands.
    EXPECT_EQ(
        m_pane.lines[3],
        "<error> QueryToDB::ansi db.Query by line qeury=INSERT INTO nowhere (a) values('50%')");
    EXPECT_EQ(m_pane.lines[4], "QueryToDB::db.RollbackEndTrans");
}

TEST_F(PatchSqlSqliteTest, LongestDataStatementRunsLongerOneIsRefused) {
    // Builds an insert of exactly the given length, which must be at least 25: 23 characters of
    // head plus 2 to close, or the unsigned subtraction wraps. For 8191 the value is 8191 - 23 - 2
    // = 8166 characters, the length checked below.
    auto insert = [](std::size_t length) {
        std::string head = "INSERT INTO t VALUES ('";
        return head + std::string(length - head.size() - 2, 'x') + "')";
    };
    zqm::PatchSqlData(MakePackage("fits", {{"fits.txt", insert(8191) + "\r\n"}}).c_str());
    EXPECT_EQ(Scalar("SELECT length(a) FROM t"), "8166");
    EXPECT_EQ(zqm::PatchErrorCount(), 0u) << Pane();

    Exec("DELETE FROM t");
    m_pane.lines.clear();
    // Joined over two lines, 8192 characters: refused, and the line before
    // it is rolled back with it.
    const std::string head = "INSERT INTO t values";
    // The head has 20 characters and the quotes and brackets take 4, so 8168 y's bring the joined
    // statement to 8192, one over the limit. Neither line is too long by itself.
    const std::string tail = "('" + std::string(8192 - head.size() - 4, 'y') + "')";
    const std::string script =
        "INSERT INTO t VALUES (1)\n" + head + "\n" + tail + "\nINSERT INTO t VALUES (2)\n";
    zqm::PatchSqlData(MakePackage("long", {{"long.txt", script}}).c_str());
    EXPECT_EQ(Rows(), "");
    EXPECT_TRUE(
        HasLine("<error> QueryToDB::ansi db.Query by line line=3, statement longer than 8191 "
                "characters refused"))
        << Pane();
    EXPECT_TRUE(HasLine("QueryToDB::db.RollbackEndTrans"));
    EXPECT_EQ(zqm::PatchErrorCount(), 1u);
}

TEST_F(PatchSqlSqliteTest, Utf16ScriptsWithAndWithoutMark) {
    const std::string schema =
        "INSERT INTO t VALUES ('한글 ✓')\r\nGO\r\nINSERT INTO t VALUES ('b')\r\n";
    const std::string data = "INSERT INTO t VALUES\r\n('c')\r\nINSERT INTO t VALUES ('d')\r\n";
    zqm::PatchSqlSchema(MakePackage("s1", {{"bom.sql", Utf16(schema, true)}}).c_str());
    zqm::PatchSqlSchema(MakePackage("s2", {{"nobom.sql", Utf16(schema, false)}}).c_str());
    zqm::PatchSqlData(MakePackage("d1", {{"bom.txt", Utf16(data, true)}}).c_str());
    // An odd byte count: the half character at the end is dropped.
    zqm::PatchSqlData(MakePackage("d2", {{"nobom.txt", Utf16(data, false) + "X"}}).c_str());
    EXPECT_EQ(zqm::PatchErrorCount(), 0u) << Pane();
    // The order shows all four packages ran in turn, with the same result with or without the
    // mark.
    EXPECT_EQ(Rows(), "한글 ✓|b|한글 ✓|b|c|d|c|d");

    m_pane.lines.clear();
    zqm::PatchSqlData(
        MakePackage("d3", {{"bad.txt", Utf16("INSERT INTO nowhere VALUES (1)\r\n", true)}})
            .c_str());
    // A failing UTF-16 statement gives one error line, where the 8-bit path gives two.
    ASSERT_EQ(LinesStartingWith("<error>").size(), 1u) << Pane();
    EXPECT_EQ(LinesStartingWith("<error>")[0].rfind(
                  "<error> QueryToDB::unicode db.Query by line line=1,err=-1, ", 0),
              0u);
}

TEST_F(PatchSqlSqliteTest, RefusedEncodings) {
    // The explicit lengths 8 and 27 are needed because a std::string built from a bare literal
    // stops at the first zero byte.
    zqm::PatchSqlData(
        MakePackage("enc", {{"utf8.txt", "\xEF\xBB\xBFINSERT INTO t VALUES (1)\n"},
                            {"be.txt", std::string("\xFE\xFF\0I\0N\0S", 8)},
                            {"zero.txt", std::string("INSERT INTO t VALUES (2)\n\0\n", 27)}})
            .c_str());
    EXPECT_EQ(LinesStartingWith("<error> ProcessPatchSqlData::unknown file encoding").size(), 2u)
        << Pane();
    // The 8-bit script with a zero byte is read as UTF-16: it runs as
    // nonsense and fails.
    EXPECT_EQ(LinesStartingWith("<error> QueryToDB::unicode db.Query by line line=1,err=-1").size(),
              1u)
        << Pane();
    EXPECT_EQ(Rows(), "");
}

TEST_F(PatchSqlSqliteTest, TargetsAndLookups) {
    const std::string other = (m_dir / "other.db").string();
    // SQLite creates a missing file but not missing folders, so connecting to this path fails.
    const std::string missing = (m_dir / "no/such/folder/x.db").string();
    zqm::AddDatabaseEntry(zqm::TheDatabaseTable(), other.c_str(), "local", "sa", "pw");
    zqm::AddDatabaseEntry(zqm::TheDatabaseTable(), missing.c_str(), "local", "sa", "pw");
    zqm::TheDatabaseTable().Groups().push_back(zqm::DatabaseGroup{"empty", {}});
    std::string upper = m_db;
    // "game.db" is the last 7 characters of the path; replacing the first 4 of them gives
    // "GAME.db".
    upper.replace(upper.size() - 7, 4, "GAME");
    QueryScalar("local", other.c_str(), "sa", "pw", "CREATE TABLE t(a)");
    // Two sources match "add.txt": the first runs on game.db, the second on
    // an unreachable database, an empty group, game.db again and other.db.
    Configure("[PATCH_SQL_DATA_LIST]\n<sql_target_db> " + m_db +
              "\n<sql_src> *.txt\n"
              "<sql_target_db> " +
              missing +
              "\n<sql_src> add*\n"
              "<sql_target_db> empty\n<sql_src> add*\n"
              "<sql_target_db> " +
              m_db +
              "\n<sql_src> add*\n"
              "<sql_target_db> " +
              other + "\n<sql_src> add*\n");
    zqm::PatchSqlData(
        MakePackage("targets", {{"add.txt", "INSERT INTO t VALUES (1)\n"}, {"four.txt", "1234"}})
            .c_str());
    // game.db is reached twice, so the row appears twice: the failed targets in between neither
    // stop the later ones nor undo the first insert.
    EXPECT_EQ(Rows(), "1|1");
    EXPECT_EQ(Scalar("SELECT count(*) FROM t", other), "1");
    EXPECT_EQ(LinesStartingWith("PPatchSqlData::begin").size(), 1u) << Pane();
    // Four, not five: the empty group reports its error without a queryto line, while the
    // unreachable database is announced before its connect fails.
    EXPECT_EQ(LinesStartingWith("\tPPatchSql::queryto").size(), 4u) << Pane();
    EXPECT_EQ(LinesStartingWith("<error> QueryToDB::db.Connect").size(), 1u) << Pane();
    EXPECT_EQ(LinesStartingWith("<error> QueryToDB::dbinfo count 0").size(), 1u) << Pane();
    EXPECT_EQ(zqm::PatchErrorCount(), 2u);

    // A database name that matches a group only when case is ignored.
    m_pane.lines.clear();
    Configure("[PATCH_SQL_DATA_LIST]\n<sql_target_db> " + upper + "\n<sql_src> *.txt\n");
    zqm::PatchSqlData(MakePackage("upper", {{"add.txt", "INSERT INTO t VALUES (1)\n"}}).c_str());
    // The file is begun, but the lookup in QueryToDB fails before any queryto line, and the rows
    // stay as they were.
    EXPECT_EQ(m_pane.lines, (std::vector<std::string>{"PPatchSqlData::begin add.txt",
                                                      "<error> QueryToDB::!dbinfo"}));
    EXPECT_EQ(Rows(), "1|1");
}

TEST_F(PatchSqlSqliteTest, PackageErrors) {
    // A file that is no archive and a file that does not exist give the same error, and each step
    // stops there without a begin line.
    zqm::test::WriteFile(m_dir.Path() / "broken.zip", "not a zip archive");
    zqm::PatchSqlSchema((m_dir / "broken.zip").string().c_str());
    zqm::PatchSqlData((m_dir / "absent.zip").string().c_str());
    EXPECT_EQ(m_pane.lines, (std::vector<std::string>{"<error> PatchSqlSchema::zip file open",
                                                      "<error> PatchSqlData::zip file open"}));
    EXPECT_EQ(zqm::PatchErrorCount(), 2u);
}

}  // namespace
