// SDatabase and the SQL steps against a real PostgreSQL server over TCP,
// through psqlODBC (Unicode driver) registered as "SQL Server". The server
// is started by the test itself; without one the tests fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "patcher/db/DatabaseList.h"
#include "patcher/db/DatabaseTable.h"
#include "patcher/db/SDatabase.h"
#include "patcher/sql/PatchSql.h"
#include "tests/patcher/db/OdbcTestSupport.h"
#include "tests/patcher/db/PgServer.h"
#include "tests/patcher/sql/SqlStepFixture.h"
#include "tests/support/Files.h"
#include "tools/dblist/DbListMaker.h"

namespace {

using zqm::SDatabase;
using zqm::test::kPatchDb;
using zqm::test::kVictimPassword;
using zqm::test::kZqmPassword;
using zqm::test::PgServer;

constexpr const char* kHost = "127.0.0.1";

class PostgresTest : public zqm::test::SqlStepFixture {
protected:
    void SetUp() override {
        zqm::test::RegisterSqlServerDriver(zqm::test::kPsqlOdbcDriver);
        SqlStepFixture::SetUp();
        ASSERT_TRUE(Server().Start()) << Server().Error();
        ASSERT_TRUE(
            Server().Psql(kPatchDb,
                          "DROP TABLE IF EXISTS t, t1, t2, t3;"
                          "CREATE TABLE t(a text); CREATE TABLE t1(a int); CREATE TABLE t2(a int);"
                          "CREATE TABLE t3(a int);"
                          "ALTER TABLE t OWNER TO zqm; ALTER TABLE t1 OWNER TO zqm;"
                          "ALTER TABLE t2 OWNER TO zqm; ALTER TABLE t3 OWNER TO zqm;"
                          "GRANT INSERT, SELECT ON t, t1, t3 TO victim;"))
            << Server().Error();
    }
    static PgServer& Server() { return PgServer::Instance(); }
    std::string Rows(const char* table) {
        std::string out;
        EXPECT_TRUE(Server().Psql(
            kPatchDb,
            std::string("SELECT coalesce(string_agg(a::text, '|' ORDER BY a), '') FROM ") + table,
            &out))
            << Server().Error();
        return out;
    }
};

TEST_F(PostgresTest, LoginFailuresBracedValuesAndQueriesWithoutRows) {
    SDatabase db;
    // psqlODBC returns SQL_ERROR for a refused login.
    EXPECT_EQ(db.Connect(kHost, kPatchDb, "zqm", "wrong", 3, 0), -1);
    EXPECT_FALSE(db.HasHandles());
    // Unbraced, the second PWD of this value would log victim in.
    const std::string injected = std::string("wrong;PWD=") + kVictimPassword;
    EXPECT_EQ(db.Connect(kHost, kPatchDb, "victim", injected.c_str(), 3, 0), -1);
    EXPECT_FALSE(db.HasHandles());
    // A password holding ";", "{" and "}" reaches the server whole.
    ASSERT_EQ(db.Connect(kHost, kPatchDb, "zqm", kZqmPassword, 3, 0), 0) << db.GetErrorMsg();
    EXPECT_TRUE(db.HasHandles());

    // Statements that return no rows (code 100 included) succeed.
    EXPECT_EQ(db.Query("SELECT a FROM t WHERE false"), 0) << db.GetErrorMsg();
    db.CloseCursor();
    EXPECT_EQ(db.Query("DELETE FROM t WHERE a = 'none'"), 0) << db.GetErrorMsg();
    db.CloseCursor();
    EXPECT_EQ(db.Query(u"UPDATE t SET a = 'x' WHERE false"), 0) << db.GetErrorMsg();
    EXPECT_EQ(db.Query("SELEC 1"), -1);
    const std::string line = db.GetErrorMsg();
    EXPECT_NE(line.find(", SQL STATE: 42601, NATIVE ERROR: "), std::string::npos) << line;
    EXPECT_FALSE(db.IsConnectionLost());

    db.Disconnect();
    db.Disconnect();
    EXPECT_FALSE(db.HasHandles());
}

TEST_F(PostgresTest, TerminatedBackendLeavesTheObjectDisconnected) {
    SDatabase db;
    ASSERT_EQ(db.Connect(kHost, kPatchDb, "zqm", kZqmPassword, 3, 0), 0) << db.GetErrorMsg();
    ASSERT_EQ(db.BeginTrans(), 0);
    ASSERT_EQ(db.Query("INSERT INTO t VALUES ('lost')"), 0) << db.GetErrorMsg();
    db.CloseCursor();
    std::string killed;
    ASSERT_TRUE(Server().Psql(
        "postgres",
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = 'zqm'",
        &killed))
        << Server().Error();
    EXPECT_EQ(killed, "1");

    EXPECT_NE(db.Query("INSERT INTO t VALUES ('after')"), 0);
    const std::string line = db.GetErrorMsg();
    // Whatever state the driver names first (57P01 or 08S01), the
    // connection is dead and every handle is gone.
    EXPECT_TRUE(line.find("SQL STATE: 57P01") != std::string::npos ||
                line.find("SQL STATE: 08S01") != std::string::npos)
        << line;
    EXPECT_TRUE(db.IsConnectionLost());
    EXPECT_FALSE(db.HasHandles());
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.RollbackEndTrans(), -2);
    EXPECT_EQ(db.Query("SELECT 1"), -2);
    db.Disconnect();
    EXPECT_EQ(Rows("t"), "");
}

// A server that accepts the connection and never answers: the login gives
// up after about the connection time-out. No real server is needed here.
TEST(PostgresDriverTest, SilentServerFailsAfterTheConnectionTimeOut) {
    zqm::test::RegisterSqlServerDriver(zqm::test::kPsqlOdbcDriver);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const char* oldPort = std::getenv("PGPORT");
    const std::string realPort = oldPort ? oldPort : "";
    setenv("PGPORT", std::to_string(ntohs(address.sin_port)).c_str(), 1);

    SDatabase db;
    const auto start = std::chrono::steady_clock::now();
    auto connect = std::async(
        std::launch::async, [&] { return db.Connect(kHost, kPatchDb, "zqm", kZqmPassword, 3, 0); });
    if (connect.wait_for(std::chrono::seconds(25)) != std::future_status::ready) {
        ADD_FAILURE() << "Connect still waits on a silent server after 25 s";
        // The connect cannot be cancelled: end the process, server first.
        PgServer::Instance().Stop();
        std::_Exit(1);
    }
    const std::int16_t rc = connect.get();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (realPort.empty())
        unsetenv("PGPORT");
    else
        setenv("PGPORT", realPort.c_str(), 1);
    ::close(listener);
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(db.HasHandles());
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 12.0);
}

// Two server entries of one database: the first (user victim) fails in the
// middle, is rolled back, and the second (user zqm) still gets everything.
TEST_F(PostgresTest, FailingServerIsRolledBackAndTheNextIsPatched) {
    ASSERT_TRUE(Server().Psql(kPatchDb, "GRANT CONNECT ON DATABASE patchdb TO victim"))
        << Server().Error();
    zqm::AddDatabaseEntry(zqm::TheDatabaseTable(), kPatchDb, kHost, "victim", kVictimPassword);
    zqm::AddDatabaseEntry(zqm::TheDatabaseTable(), kPatchDb, "localhost", "zqm", kZqmPassword);
    Configure(std::string("[PATCH_SQL_SCHEMA_LIST]\n<sql_target_db> ") + kPatchDb +
              "\n<sql_src> *.sql\n" + "[PATCH_SQL_DATA_LIST]\n<sql_target_db> " + kPatchDb +
              "\n<sql_src> *.txt\n");

    // Schema, as UTF-16: victim may not insert into t2, so batch 1 fails there.
    const std::string schema =
        "INSERT INTO t1 VALUES (1);\r\nGO\r\nINSERT INTO t2 VALUES (2);\r\nGO\r\n"
        "INSERT INTO t3 VALUES (3); INSERT INTO t VALUES ('ü✓')\r\n";
    zqm::PatchSqlSchema(
        MakePackage("schema", {{"three.sql", zqm::test::Utf16(schema, true)}}).c_str());
    EXPECT_EQ(Rows("t1"), "1");
    EXPECT_EQ(Rows("t2"), "2");
    EXPECT_EQ(Rows("t3"), "3");
    EXPECT_EQ(Rows("t"), "ü✓");
    auto errors = LinesStartingWith("<error>");
    ASSERT_EQ(errors.size(), 1u) << Pane();
    EXPECT_EQ(errors[0].rfind("<error> QueryToDB::unicode db.Query schema num=1, -1, ", 0), 0u)
        << errors[0];
    EXPECT_NE(errors[0].find("SQL STATE: 42501"), std::string::npos) << errors[0];
    EXPECT_EQ(LinesStartingWith("\tPPatchSql::queryto").size(), 2u);

    // Data: the victim's backend is terminated in the middle of its script.
    m_pane.lines.clear();
    const std::string data =
        "INSERT INTO t1 VALUES (10)\n"
        "SELECT pg_terminate_backend(pg_backend_pid()) WHERE current_user = 'victim'\n"
        "INSERT INTO t1 VALUES (11)\n";
    zqm::PatchSqlData(MakePackage("data", {{"lines.txt", data}}).c_str());
    EXPECT_EQ(Rows("t1"), "1|10|11");
    errors = LinesStartingWith("<error>");
    ASSERT_EQ(errors.size(), 2u) << Pane();
    EXPECT_EQ(errors[0].rfind("<error> QueryToDB::ansi db.Query by line line=2,err=-1, ", 0), 0u)
        << errors[0];
    EXPECT_EQ(errors[1],
              "<error> QueryToDB::ansi db.Query by line qeury=SELECT "
              "pg_terminate_backend(pg_backend_pid()) "
              "WHERE current_user = 'victim'");
    EXPECT_TRUE(HasLine("QueryToDB::db.RollbackEndTrans"));
    EXPECT_EQ(m_pane.lines.back(),
              std::string("\tPPatchSql::queryto localhost,") + kPatchDb + ",zqm");
}

// The database list end to end: lines made with the key tool's library,
// read with the right key and with a wrong one.
TEST_F(PostgresTest, DatabaseListKeysDecideTheLogin) {
    zqm::dblist::KeyTexts right, wrong;
    std::string error, cipher;
    ASSERT_TRUE(zqm::dblist::GenerateKey(right, error)) << error;
    ASSERT_TRUE(zqm::dblist::GenerateKey(wrong, error)) << error;
    ASSERT_TRUE(
        zqm::dblist::EncryptPassword(right.texts[0], right.texts[1], kZqmPassword, cipher, error))
        << error;
    zqm::test::WriteFile(m_dir.Path() / "list.ini",
                         zqm::dblist::ListLine(kHost, kPatchDb, "zqm", cipher) + "\r\n");
    zqm::test::WriteFile(m_dir.Path() / "right.key", zqm::dblist::FormatKeyFile(right, false));
    zqm::test::WriteFile(m_dir.Path() / "wrong.key", zqm::dblist::FormatKeyFile(wrong, false));
    Configure(std::string("[PATCH_SQL_DATA_LIST]\n<sql_target_db> ") + kPatchDb +
              "\n<sql_src> *.txt\n");
    const std::string package =
        MakePackage("data", {{"one.txt", "INSERT INTO t VALUES ('listed')\n"}});

    zqm::LoadDatabaseList(zqm::TheDatabaseTable(), m_dir / "list.ini", m_dir / "wrong.key");
    zqm::PatchSqlData(package.c_str());
    EXPECT_EQ(LinesStartingWith("<error>"),
              (std::vector<std::string>{"<error> QueryToDB::db.Connect"}))
        << Pane();
    EXPECT_EQ(Rows("t"), "");

    zqm::TheDatabaseTable().Clear();
    m_pane.lines.clear();
    zqm::LoadDatabaseList(zqm::TheDatabaseTable(), m_dir / "list.ini", m_dir / "right.key");
    zqm::PatchSqlData(package.c_str());
    EXPECT_TRUE(LinesStartingWith("<error>").empty()) << Pane();
    EXPECT_EQ(Rows("t"), "listed");
    // The password never reaches the log.
    EXPECT_EQ(Pane().find(kZqmPassword), std::string::npos);
}

}  // namespace
