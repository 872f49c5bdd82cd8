// SDatabase through the real unixODBC driver manager and the SQLite ODBC
// driver registered as "SQL Server" (DATABASE is the database file).
#include <gtest/gtest.h>

#include <string>

#include "patcher/db/SDatabase.h"
#include "tests/patcher/db/OdbcTestSupport.h"
#include "tests/support/ScratchFolder.h"

using zqm::SDatabase;
using zqm::test::QueryScalar;

namespace {

class SDatabaseSqliteTest : public ::testing::Test {
protected:
    void SetUp() override { zqm::test::RegisterSqlServerDriver(zqm::test::kSqliteOdbcDriver); }
    std::string Db(const char* name) const { return (m_dir / name).string(); }
    std::string Scalar(const std::string& db, const char* sql) {
        return QueryScalar("local", db.c_str(), "sa", "pw", sql);
    }

    zqm::test::ScratchFolder m_dir{"sdb"};
};

// Row 1 is rolled back, row 2 is committed and row 4 is written outside a transaction, so the file
// must end up holding "2,4".
TEST_F(SDatabaseSqliteTest, TransactionsCommitAndRollBack) {
    const std::string db = Db("game.db");
    SDatabase conn;
    ASSERT_EQ(conn.Connect("local", db.c_str(), "sa", "pw", 3, 0), 0) << conn.GetErrorMsg();
    EXPECT_TRUE(conn.HasHandles());
    ASSERT_EQ(conn.Query("CREATE TABLE t(a INTEGER)"), 0) << conn.GetErrorMsg();
    conn.CloseCursor();

    ASSERT_EQ(conn.BeginTrans(), 0);
    EXPECT_TRUE(conn.InTransaction());
    ASSERT_EQ(conn.Query("INSERT INTO t VALUES (1)"), 0) << conn.GetErrorMsg();
    conn.CloseCursor();
    ASSERT_EQ(conn.RollbackEndTrans(), 0);
    EXPECT_FALSE(conn.InTransaction());

    ASSERT_EQ(conn.BeginTrans(), 0);
    // The u prefix picks the UTF-16 overload, so that path is tried inside a transaction too.
    ASSERT_EQ(conn.Query(u"INSERT INTO t VALUES (2)"), 0) << conn.GetErrorMsg();
    conn.CloseCursor();
    ASSERT_EQ(conn.CommitEndTrans(), 0);

    // Auto-commit is on again after a transaction: this row stays too.
    ASSERT_EQ(conn.Query("INSERT INTO t VALUES (4)"), 0) << conn.GetErrorMsg();
    conn.CloseCursor();
    // A statement that returns no rows is a success.
    EXPECT_EQ(conn.Query("SELECT a FROM t WHERE a = 99"), 0);
    conn.CloseCursor();
    EXPECT_EQ(conn.Query("DELETE FROM t WHERE a = 99"), 0);
    conn.Disconnect();
    EXPECT_FALSE(conn.HasHandles());
    EXPECT_TRUE(conn.IsClosed());
    EXPECT_EQ(Scalar(db, "SELECT group_concat(a) FROM t"), "2,4");
}

TEST_F(SDatabaseSqliteTest, ErrorLineNamesMessageStateAndNativeError) {
    SDatabase conn;
    ASSERT_EQ(conn.Connect("local", Db("e.db").c_str(), "sa", "pw", 3, 0), 0);
    const std::int16_t rc = conn.Query("SELEC nonsense");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(conn.LastResult(), -1);
    const std::string line = conn.GetErrorMsg();
    EXPECT_NE(line.find("syntax error"), std::string::npos) << line;
    // SQLite reports a syntax error under its general code 1, shown here in decimal and hex. The
    // text before this tail comes from the driver, so just a fragment of it is checked.
    const std::string tail = ", SQL STATE: HY000, NATIVE ERROR: 1 (0x1)";
    // With a shorter line the unsigned subtraction below would wrap and substr would throw.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    EXPECT_STREQ(conn.SqlState(), "HY000");
    EXPECT_EQ(conn.NativeError(), 1);
    EXPECT_FALSE(conn.IsConnectionLost());
    // The connection survives an ordinary error.
    EXPECT_EQ(conn.Query("SELECT 1"), 0);
}

TEST_F(SDatabaseSqliteTest, DisconnectTwiceOrNeverConnectedIsHarmless) {
    SDatabase never;
    never.Disconnect();
    never.Disconnect();
    EXPECT_FALSE(never.HasHandles());
    // Operations on a closed object fail cleanly with the invalid-handle code.
    EXPECT_EQ(never.Query("SELECT 1"), -2);
    EXPECT_EQ(never.Query(u"SELECT 1"), -2);
    EXPECT_EQ(never.BeginTrans(), -2);
    EXPECT_EQ(never.CommitEndTrans(), -2);
    EXPECT_EQ(never.RollbackEndTrans(), -2);
    // Closing a cursor when none was opened counts as success, unlike the calls above, which need
    // a connection.
    EXPECT_EQ(never.CloseCursor(), 0);
    // The line keeps its fixed layout, with message and state empty and the native error zero.
    EXPECT_STREQ(never.GetErrorMsg(), ", SQL STATE: , NATIVE ERROR: 0 (0x0)");

    SDatabase conn;
    ASSERT_EQ(conn.Connect("local", Db("d.db").c_str(), "sa", "pw", 3, 0), 0);
    ASSERT_EQ(conn.BeginTrans(), 0);
    ASSERT_EQ(conn.Query("CREATE TABLE t(a)"), 0);
    conn.Disconnect();  // rolls the open transaction back
    EXPECT_FALSE(conn.InTransaction());
    conn.Disconnect();
    // SQLite undoes table creation on rollback too, so the schema table must be empty: the
    // uncommitted CREATE TABLE left nothing in the file.
    EXPECT_EQ(Scalar(Db("d.db"), "SELECT count(*) FROM sqlite_master"), "0");
}

}  // namespace
