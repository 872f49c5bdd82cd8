// The headless patcher applying a whole package in a server folder made from
// the example one: files into their target folder and the schema and data
// scripts into the database of the encrypted list, through the "SQL Server"
// driver (the SQLite ODBC driver; under Wine through odbc32).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "patcher/db/DatabaseList.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/patcher/db/OdbcTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tools/dblist/DbListMaker.h"

namespace fs = std::filesystem;
using zqm::test::ReadFile;
using zqm::test::WriteFile;

namespace {

zqm::test::ZipEntry Item(const std::string& name, const std::string& data) {
    zqm::test::ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// The DATABASE the SQLite driver is given: the database file. Under Wine
// the driver is a Unix library that resolves a relative name against the
// Unix working folder, not the Windows one, so it gets the Unix path of the
// file (drive C: is the prefix's drive_c).
std::string DatabaseName(const fs::path& file) {
#ifdef _WIN32
    std::string unixPath = std::getenv("WINEPREFIX") != nullptr ? std::getenv("WINEPREFIX") : "";
    std::string windowsPath = file.string();
    if (windowsPath.size() > 2 && (windowsPath[0] == 'C' || windowsPath[0] == 'c') &&
        windowsPath[1] == ':') {
        unixPath += "/drive_c" + windowsPath.substr(2);
    }
    for (char& c : unixPath) {
        if (c == '\\') c = '/';
    }
    return unixPath;
#else
    (void)file;
    return "zq_gamedata";
#endif
}

TEST(PatcherHeadlessSqlTest, FilesAndSqlScriptsOfAPackageAreApplied) {
    zqm::test::ScratchFolder scratch("patchsql");
    const fs::path server = scratch / "server";
    const std::string databaseName = DatabaseName(server / "zq_gamedata");
    fs::copy(fs::path(ZQM_SOURCE_DIR) / "examples/server", server, fs::copy_options::recursive);
    WriteFile(server / "bin/zq_game.exe", "old game server\n");
    WriteFile(server / "Config/ZQMServer_Patch_PatchInfo_Config.ini",
              "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> zq_*.exe;*.dll\n"
              "[PATCH_SQL_SCHEMA_LIST]\n<sql_target_db> " +
                  databaseName +
                  "\n<sql_src> *_schema.sql\n"
                  "[PATCH_SQL_DATA_LIST]\n<sql_target_db> " +
                  databaseName + "\n<sql_src> *_data.sql\n");

    // The key pair and the one line of the encrypted list, as zqm-dblist
    // makes them.
    zqm::dblist::KeyTexts key;
    std::string error, n, e, cipherText;
    ASSERT_TRUE(zqm::dblist::GenerateKey(key, error)) << error;
    WriteFile(server / "Config/ZQMServer_Patch_DBList.key", zqm::dblist::FormatKeyFile(key, false));
    WriteFile(scratch / "dblist.pub", zqm::dblist::FormatKeyFile(key, true));
    ASSERT_TRUE(zqm::dblist::LoadPublicKey(scratch.File("dblist.pub"), n, e, error)) << error;
    ASSERT_TRUE(zqm::dblist::EncryptPassword(n, e, "demo-password", cipherText, error)) << error;
    WriteFile(server / "Config/__temp_ServerPatch_DBList.ini",
              zqm::dblist::ListLine("local", databaseName, "sa", cipherText) + "\n");

    const fs::path package = scratch / "p0101.zip";
    ASSERT_TRUE(zqm::test::WriteZip(
        package,
        {Item("bin/zq_game.exe", "new game server\n"), Item("bin/ExtServer.dll", "extension\n"),
         Item(
             "0101_schema.sql",
             "CREATE TABLE item_price (item_id INTEGER PRIMARY KEY, price INTEGER NOT NULL)\nGO\n"),
         Item("0101_data.sql",
              "INSERT INTO item_price (item_id, price) values\n(1001, 250)\n"
              "INSERT INTO item_price (item_id, price) VALUES (1002, 900)\n")}));

    zqm::test::ChildOptions options;
    options.folder = server.string();
    options.errors = zqm::test::ChildStream::ToOutput;
#ifndef _WIN32
    // The server folder's Config/odbcinst.ini registers the driver. Under
    // Wine the test environment registers it (cmake/ZqmWine.cmake): odbc32
    // hands the calls to unixODBC, which reads the environment the process
    // started with.
    options.environment = {"ODBCSYSINI=", "ODBCINSTINI="};
#endif
    zqm::test::ChildProcess patcher(
        {ZQM_PATCHER_PROGRAM, "--headless", package.string(), "serverpatch"}, options);
    ASSERT_TRUE(patcher.Started()) << patcher.StartError();
    std::string output;
    ASSERT_TRUE(patcher.ReadToEnd(&output, nullptr, 120000));
    EXPECT_EQ(patcher.Wait(), 0) << output;

    EXPECT_EQ(ReadFile(server / "bin/zq_game.exe"), "new game server\n") << output;
    EXPECT_EQ(ReadFile(server / "bin/ExtServer.dll"), "extension\n");
    ASSERT_TRUE(fs::exists(server / "zq_gamedata")) << output;
    zqm::test::RegisterSqlServerDriver(zqm::test::kSqliteOdbcDriver);
    const std::string database = DatabaseName(server / "zq_gamedata") == "zq_gamedata"
                                     ? (server / "zq_gamedata").string()
                                     : DatabaseName(server / "zq_gamedata");
    EXPECT_EQ(zqm::test::QueryScalar("local", database.c_str(), "sa", "demo-password",
                                     "SELECT SUM(price) FROM item_price"),
              "1150")
        << output;
    EXPECT_NE(ReadFile(server / "LogPatch/__history_ZQMServer_Patch.ini").find("p0101.zip"),
              std::string::npos);
}

}  // namespace
