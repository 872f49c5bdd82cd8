/*
 * Compares built connection strings and single written values with exact text, so a change in key
 * order or in the bracing rule fails here.
 */
#include <gtest/gtest.h>

#include "patcher/db/ConnectionString.h"

namespace {

TEST(ConnectionStringTest, PlainValuesFollowTheFormat) {
    EXPECT_EQ(zqm::BuildConnectionString("10.0.0.5,1433", "zq_gamedata", "sa", "pa ss=word"),
              "DRIVER={SQL Server};SERVER=10.0.0.5,1433;DATABASE=zq_gamedata;UID=sa;PWD=pa ss=word;"
              "Network=DBMSSOCN");
}

// Braces go around the value and each } inside is doubled, so } becomes {}}}. An inner { stays
// single, and an empty value stays bare.
TEST(ConnectionStringTest, ValuesWithSeparatorsOrBracesAreBraced) {
    struct Case {
        const char* value;
        const char* written;
    } cases[] = {
        {"a;DATABASE=x", "{a;DATABASE=x}"},
        {"{a}", "{{a}}}"},
        {"x};UID=sa;y={", "{x}};UID=sa;y={}"},
        {"}", "{}}}"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(zqm::OdbcConnectionValue(c.value), c.written) << c.value;
    EXPECT_EQ(zqm::BuildConnectionString("s", "d", "u;x", "p}"),
              "DRIVER={SQL Server};SERVER=s;DATABASE=d;UID={u;x};PWD={p}}};Network=DBMSSOCN");
}

}  // namespace
