// Settings of the extension: the profile file reader, the six switches of
// "Tv.ini", the settings path and the test-only timings.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/text/ProfileFile.h"
#include "extension/settings/ExtensionSettings.h"
#include "extension/settings/ExtensionTimings.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace zqm {
namespace {

using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

TEST(ProfileFileTest, ReadsIntegersLikeTheProfileCalls) {
    ScratchFolder folder{"ext"};
    // The first section ends its lines with CR LF and the second with LF alone, so both endings
    // are read from one file.
    WriteFile(folder / "p.ini",
              "[First]\r\n"
              "Plain=7\r\n"
              "  Spaced  =  12  \r\n"
              "Trailing=34abc\r\n"
              "Letters=abc\r\n"
              "Negative=-5\r\n"
              "Empty=\r\n"
              "Plain=99\r\n"
              "[ second ]\n"
              "KEY=3\n");
    ProfileFile p;
    ASSERT_TRUE(p.Load(folder.File("p.ini")));
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"First", "Plain", 7},                             // the first of two equal keys wins
        {"FIRST", "plain", 7},                             // names without regard to case
        {"First", "Spaced", 12},                           // blanks around names and values
        {"First", "Trailing", 34},                         // text after the number is ignored
        {"First", "Letters", 0},                           // no leading digits
        {"First", "Negative", -5}, {"First", "Empty", 0},  // present but empty: 0, not the default
        {"First", "Missing", 42},                          // missing key: the default
        {"Second", "key", 3},      {"Second", "Plain", 42},  // keys belong to their own section
        {"Nowhere", "Plain", 42},
    };
    // The default 42 appears nowhere in the file, so a result of 42 can only mean that the key was
    // not found. "Letters" and "Empty" give 0 instead, because their keys exist.
    for (const Case& c : cases) {
        EXPECT_EQ(p.GetInt(c.section, c.key, 42), c.expected) << c.section << "/" << c.key;
    }
}

TEST(ProfileFileTest, AcceptsUtf16AndByteOrderMarks) {
    ScratchFolder folder{"ext"};
    const std::string text = "[XSE_Mgr]\r\nload=1\r\n";
    // FF FE marks UTF-16 in little-endian order. Each character then becomes its own byte followed
    // by a zero byte, which is right only for ASCII text such as this.
    std::string utf16 = "\xFF\xFE";
    for (char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    WriteFile(folder / "wide.ini", utf16);
    // These three bytes are the UTF-8 byte order mark. If the reader left them in front of
    // "[XSE_Mgr]", the section would not be recognised and GetInt would return the default 0.
    WriteFile(folder / "bom.ini", "\xEF\xBB\xBF" + text);
    for (const char* name : {"wide.ini", "bom.ini"}) {
        ProfileFile p;
        ASSERT_TRUE(p.Load(folder.File(name)));
        EXPECT_EQ(p.GetInt("XSE_Mgr", "load", 0), 1) << name;
    }
}

TEST(ProfileFileTest, MissingFileGivesDefaults) {
    ProfileFile p;
    // Load reports the failure, yet the object stays usable and answers each request with the
    // caller's default.
    EXPECT_FALSE(p.Load("/nonexistent/zqm/Tv.ini"));
    EXPECT_EQ(p.GetInt("XSE_Mgr", "load", 0), 0);
    EXPECT_EQ(p.GetString("namecolor", "ConnectionString", "d"), "d");
}

TEST(ExtensionSettingsTest, ReadsTheSixSwitches) {
    ScratchFolder folder{"ext"};
    // Each switch has a different value, so a mix-up of two sections shows. The name colour switch
    // is called "enable", unlike the "load" of the others.
    WriteFile(
        folder / "Tv.ini",
        "[XSE_Mgr]\nload=1\n[ShareKills]\nload=2\n[Naked]\nload=3\n"
        "[ChatFilter]\nload=4\n[TradeChannel]\nload=-1\n[NameColor]\nenable=9\n"
        "ConnectionString=\"Driver={SQL Server};Server=db1;Database=zq_gamedata;UID=u;PWD=p\"\n");
    const ExtensionSettings s = ExtensionSettings::Read(folder.File("Tv.ini"));
    EXPECT_TRUE(s.fileFound);
    // The chat hook and the name colours are kept as yes or no, so 1 and 9 both become true. The
    // other four keep their number.
    EXPECT_TRUE(s.chatHook);
    EXPECT_EQ(s.shareKills, 2);
    EXPECT_EQ(s.naked, 3);
    EXPECT_EQ(s.chatFilter, 4);
    EXPECT_EQ(s.tradeChannel, -1);
    EXPECT_TRUE(s.nameColour);
    // The surrounding quotes are removed, while the "=" and ";" inside the value stay: only the
    // first "=" separates key and value, and a semicolon does not start a comment.
    EXPECT_EQ(s.connectionString,
              "Driver={SQL Server};Server=db1;Database=zq_gamedata;UID=u;PWD=p");
}

TEST(ExtensionSettingsTest, ReadsAFileSavedOnWindows) {
    const ExtensionSettings s = ExtensionSettings::Read(ZQM_EXT_FIXTURES "/Tv.ini");
    EXPECT_TRUE(s.fileFound);
    EXPECT_TRUE(s.chatHook);
    EXPECT_EQ(s.chatFilter, 1);  // "1 ; read, no effect": text after the number ignored
    EXPECT_EQ(s.shareKills + s.naked + s.tradeChannel, 0);
    EXPECT_TRUE(s.nameColour);
    EXPECT_STREQ(s.connectionString.c_str(), ExtensionSettings::kDefaultConnectionString);
}

TEST(ExtensionSettingsTest, MissingFileOrOnlyUnusedSwitchesTurnNothingOn) {
    ScratchFolder folder{"ext"};
    // "Enable=off" has no leading digits, so it reads as 0 and the colours stay off.
    WriteFile(folder / "Tv.ini",
              "[ShareKills]\nload=2\n[XSE_Mgr]\nload=0\n[namecolor]\nEnable=off\n");
    const ExtensionSettings onlyUnused = ExtensionSettings::Read(folder.File("Tv.ini"));
    EXPECT_FALSE(onlyUnused.chatHook);
    EXPECT_FALSE(onlyUnused.nameColour);
    // The number is still read and kept although it turns nothing on.
    EXPECT_EQ(onlyUnused.shareKills, 2);

    const ExtensionSettings missing = ExtensionSettings::Read(folder.File("Missing.ini"));
    EXPECT_FALSE(missing.fileFound);
    EXPECT_FALSE(missing.chatHook);
    EXPECT_FALSE(missing.nameColour);
    EXPECT_EQ(missing.shareKills + missing.naked + missing.chatFilter + missing.tradeChannel, 0);
    EXPECT_STREQ(missing.connectionString.c_str(), ExtensionSettings::kDefaultConnectionString);
    EXPECT_NE(missing.connectionString.find("Database=zq_gamedata"), std::string::npos);
}

TEST(ExtensionSettingsTest, SettingsFileSitsBesideTheLibrary) {
    // The part after the last separator of either kind is replaced by "/Tv.ini", so a Windows path
    // ends up with mixed separators. A bare file name gives "./Tv.ini".
    EXPECT_EQ(ExtensionSettings::PathBeside("/srv/zq/bin/libExtServer.so"), "/srv/zq/bin/Tv.ini");
    EXPECT_EQ(ExtensionSettings::PathBeside("C:\\zq\\ExtServer.dll"), "C:\\zq/Tv.ini");
    EXPECT_EQ(ExtensionSettings::PathBeside("libExtServer.so"), "./Tv.ini");
}

// FromEnvironment takes a plain function pointer, which cannot carry state, so the variables for
// FakeEnv are held in a global.
std::map<std::string, std::string> g_env;
// Returns null for an unset variable, as getenv does. The pointer refers into g_env and is valid
// only until the map is changed.
const char* FakeEnv(const char* name) {
    const auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(ExtensionTimingsTest, ProductValuesUnlessTheTestFlagIsSet) {
    struct Case {
        std::map<std::string, std::string> env;
        std::uint32_t start;
        std::uint32_t round;
    };
    // The value is "start,round" in milliseconds. The two numbers are judged separately:
    // "99999,300" rejects the first and keeps 300, and "100,0" keeps 100 and rejects the second.
    // Without the comma both fall back to 10000 and 20000, even though 100 would be valid as a
    // start.
    const Case cases[] = {
        {{}, 10000, 20000},
        {{{"ZQM_EXTSERVER_TEST_TIMINGS", "100,300"}}, 10000, 20000},  // no flag: ignored
        {{{"ZQM_EXTSERVER_TEST", "1"}, {"ZQM_EXTSERVER_TEST_TIMINGS", "100,300"}}, 100, 300},
        {{{"ZQM_EXTSERVER_TEST", "0"}, {"ZQM_EXTSERVER_TEST_TIMINGS", "100,300"}}, 10000, 20000},
        {{{"ZQM_EXTSERVER_TEST", "1"}, {"ZQM_EXTSERVER_TEST_TIMINGS", "99999,300"}}, 10000, 300},
        {{{"ZQM_EXTSERVER_TEST", "1"}, {"ZQM_EXTSERVER_TEST_TIMINGS", "100"}}, 10000, 20000},
        {{{"ZQM_EXTSERVER_TEST", "1"}, {"ZQM_EXTSERVER_TEST_TIMINGS", "100,0"}}, 100, 20000},
    };
    for (const Case& c : cases) {
        g_env = c.env;
        const ExtensionTimings t = ExtensionTimings::FromEnvironment(&FakeEnv);
        EXPECT_EQ(t.startDelayMs, c.start);
        EXPECT_EQ(t.roundIntervalMs, c.round);
    }
    // The map is emptied so that no later user of FakeEnv sees the last row.
    g_env.clear();
}

}  // namespace
}  // namespace zqm
