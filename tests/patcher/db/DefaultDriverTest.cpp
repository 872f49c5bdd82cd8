// The kit's embedded default: with ODBCSYSINI unset, the first connection
// finds "Config/odbcinst.ini" of the server folder (the example's copy) and
// reaches the SQLite driver under the name "SQL Server".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "patcher/base/BaseFolder.h"
#include "patcher/db/SDatabase.h"
#include "platform/Environment.h"
#include "tests/patcher/db/OdbcTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

#ifndef _WIN32  // Linux only: the driver list of unixODBC in Config/odbcinst.ini
TEST(DefaultDriverTest, ServerFolderConfigRegistersTheEmbeddedDriver) {
    zqm::test::ScratchFolder folder("defaultdriver");
    fs::create_directories(folder.Path() / "Config");
    fs::copy_file(fs::path(ZQM_SOURCE_DIR) / "examples/server/Config/odbcinst.ini",
                  folder.Path() / "Config/odbcinst.ini");
    zqm::platform::RemoveEnvironmentValue("ODBCSYSINI");
    zqm::platform::RemoveEnvironmentValue("ODBCINSTINI");
    zqm::SetBaseFolder(folder.Path().string());

    const std::string database = (folder / "zq_gamedata.db").string();
    zqm::SDatabase db;
    ASSERT_EQ(db.Connect("local", database.c_str(), "sa", "unused", 3, 0), 0) << db.GetErrorMsg();
    EXPECT_EQ(db.Query("CREATE TABLE t(a)"), 0) << db.GetErrorMsg();
    db.Disconnect();
    zqm::SetBaseFolder(".");
    EXPECT_TRUE(fs::exists(database));
    ASSERT_NE(std::getenv("ODBCSYSINI"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("ODBCSYSINI")), folder.Path() / "Config");
    EXPECT_STREQ(std::getenv("ODBCINSTINI"), "odbcinst.ini");
}
#endif
