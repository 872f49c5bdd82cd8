#include <gtest/gtest.h>

#include <string>

#include "patcher/base/BaseFolder.h"
#include "patcher/config/PatchInfoConfig.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/config/Wildcard.h"
#include "patcher/db/DatabaseTable.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace {

// One line per entry: "T path", "D name", "F patterns -> t1, t2",
// "SD patterns -> db", "SS patterns -> db".
std::string Dump(const zqm::PatchInfoConfig& c) {
    std::string out;
    auto line = [&out](const std::string& text) {
        if (!out.empty()) out += "\n";
        out += text;
    };
    for (const std::string& t : c.targetPaths) line("T " + t);
    for (const std::string& d : c.databaseNames) line("D " + d);
    auto targets = [](const std::vector<std::uint16_t>& list,
                      const std::vector<std::string>& names) {
        std::string text;
        for (std::uint16_t i : list) text += (text.empty() ? "" : ", ") + names[i];
        return text;
    };
    for (const auto& s : c.fileSources)
        line("F " + s.patterns + " -> " + targets(s.targets, c.targetPaths));
    for (const auto& s : c.sqlDataSources)
        line("SD " + s.patterns + " -> " + targets(s.databases, c.databaseNames));
    for (const auto& s : c.sqlSchemaSources)
        line("SS " + s.patterns + " -> " + targets(s.databases, c.databaseNames));
    return out;
}

std::string Parse(const std::string& text) {
    zqm::PatchInfoConfig config;
    zqm::ParsePatchInfoText(config, text);
    return Dump(config);
}

const std::string kCopy = "[PATCH_COPY_FILE_LIST]\n";

TEST(PatchInfoGrammarTest, Lines) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"lines before the first header are ignored, tags too",
         "<file_target_path> bin\n<file_src> a.dll\n" + kCopy + "<file_src> b.dll\n", ""},
        {"header is a case-insensitive prefix",
         "[patch_copy_file_list] anything\n<file_target_path> = bin/\n<file_src> = *.dll;*.exe\n",
         "T bin\nF *.dll;*.exe -> bin"},
        {"header not at the cursor opens nothing",
         "x [PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n", ""},
        {"leading blanks and tabs, tags ignore case, CR LF trimmed",
         " \t[Patch_Copy_File_List]\r\n\t <FILE_TARGET_PATH>\tBin\\\r\n  <File_Src>X.DLL\r\n",
         "T Bin\nF x.dll -> Bin"},
        {"text after the value belongs to it; '==' and no blank",
         kCopy + "<file_target_path> bin\n<file_src> a.dll // "
                 "old\n<file_src>==b.dll\n<file_src>c.dll\n",
         "T bin\nF a.dll // old -> bin\nF b.dll -> bin\nF c.dll -> bin"},
        {"comment lines",
         kCopy + "<file_target_path> bin\n  // <file_src> a.dll\n--<file_src> b.dll\n", "T bin"},
        {"source before any target path in its section is ignored",
         kCopy + "<file_src> a.dll\n<file_target_path> bin\n<file_src> b.dll\n",
         "T bin\nF b.dll -> bin"},
        {"a new header closes the group",
         kCopy + "<file_target_path> bin\n" + kCopy +
             "<file_src> a.dll\n<file_target_path> lib\n<file_src> b.dll\n",
         "T bin\nT lib\nF b.dll -> lib"},
        {"same source under two targets; twice under one",
         kCopy + "<file_target_path> bin\n<file_src> *.dll\n<file_src> *.DLL\n<file_target_path> "
                 "lib\n<file_src> *.dll\n",
         "T bin\nT lib\nF *.dll -> bin, lib"},
        {"A.DLL and a.dll are one source stored lowercased",
         kCopy + "<file_target_path> bin\n<file_src> A.DLL\n<file_src> a.dll\n",
         "T bin\nF a.dll -> bin"},
        {"target paths distinct ignoring case, first spelling kept",
         kCopy + "<file_target_path> Bin\n<file_src> a\n<file_target_path> BIN/\n<file_src> b\n",
         "T Bin\nF a -> Bin\nF b -> Bin"},
        {"trailing separators and blanks go, never the first character",
         kCopy + "<file_target_path> bin\\ / \t\n<file_src> a\n<file_target_path> /\n<file_src> b\n"
                 "<file_target_path> =\\\\\n<file_src> c\n",
         "T bin\nT /\nT \\\nF a -> bin\nF b -> /\nF c -> \\"},
        {"an empty value changes nothing: the group stays open",
         kCopy + "<file_target_path> bin\n<file_target_path> =  \t\r\n<file_src>\n<file_src> a\n",
         "T bin\nF a -> bin"},
        {"SQL sections share the database names, keep two source tables",
         "[PATCH_SQL_SCHEMA_LIST]\n<sql_target_db> GameDB\n<sql_src> *.SQL\n[PATCH_SQL_DATA_LIST]\n"
         "<sql_src> orphan.sql\n<sql_target_db> gamedb\n<sql_src> data_*.sql\n<sql_target_db> "
         "LogDB\n"
         "<sql_src> DATA_*.SQL\n",
         "D GameDB\nD LogDB\nSD data_*.sql -> GameDB, LogDB\nSS *.sql -> GameDB"},
        {"tags of the other section are ignored",
         kCopy +
             "<sql_target_db> db\n<sql_src> a.sql\n[PATCH_SQL_DATA_LIST]\n<file_target_path> bin\n"
             "<file_src> a.dll\n",
         ""},
        {"the buffer ends at its first zero byte",
         kCopy + "<file_target_path> bin\n<file_src> a" + std::string(1, '\0') +
             "b\n<file_src> c\n",
         "T bin\nF a -> bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.expected) << c.what;
}

TEST(PatchInfoGrammarTest, ValuesAreCutTo1023AndLongLinesAreTakenInPieces) {
    const std::string longValue(2000, 'v');
    EXPECT_EQ(Parse(kCopy + "<file_target_path> " + longValue + "\n"),
              "T " + std::string(1023, 'v'));
    // The cut comes before the trimming: a value whose 1023rd character is a
    // "/" loses it.
    EXPECT_EQ(Parse(kCopy + "<file_target_path> " + std::string(1022, 'w') + "/xyz\n"),
              "T " + std::string(1022, 'w'));

    // A line of more than 8191 bytes: its second piece starts a line.
    std::string line = "<file_src> " + std::string(8191 - 11, 'x');
    line += "<file_src> second\n";
    const std::string text = kCopy + "<file_target_path> bin\n" + line;
    const std::string expected = "T bin\nF " + std::string(1023, 'x') + " -> bin\nF second -> bin";
    EXPECT_EQ(Parse(text), expected);

    // The same when read from a file under the base folder.
    zqm::test::ScratchFolder dir("pic");
    std::filesystem::create_directories(dir / "Config");
    zqm::test::WriteFile(dir / "Config" / "ZQMServer_Patch_PatchInfo_Config.ini", text);
    zqm::SetBaseFolder(dir.Path().string());
    zqm::PatchInfoConfig config;
    EXPECT_TRUE(zqm::LoadPatchInfoConfig(config, zqm::PatchInfoConfig::kConfigPath));
    EXPECT_EQ(Dump(config), expected);
    // Loading adds; a missing file leaves the tables as they were.
    EXPECT_FALSE(zqm::LoadPatchInfoConfig(config, "Config/missing.ini"));
    EXPECT_EQ(Dump(config), expected);
    zqm::SetBaseFolder(".");
}

TEST(PatchInfoGrammarTest, Capacities) {
    // The 1025th distinct target path is not added and the sources after it
    // are ignored up to the next opening line.
    std::string text = kCopy;
    for (int i = 0; i < 1025; ++i) {
        text += "<file_target_path> t" + std::to_string(i) + "\n<file_src> s" + std::to_string(i) +
                "\n";
    }
    text += "<file_src> after_full\n<file_target_path> T0\n<file_src> back\n";
    zqm::PatchInfoConfig config;
    zqm::ParsePatchInfoText(config, text);
    ASSERT_EQ(config.targetPaths.size(), 1024u);
    EXPECT_EQ(config.targetPaths.back(), "t1023");
    ASSERT_EQ(config.fileSources.size(), 1025u);
    EXPECT_EQ(config.fileSources[1023].patterns, "s1023");
    EXPECT_EQ(config.fileSources[1024].patterns, "back");
    EXPECT_EQ(config.fileSources[1024].targets, (std::vector<std::uint16_t>{0}));

    // 4096 file sources; the 4097th is dropped, existing ones still gain
    // targets; a source keeps at most 256 targets.
    text = kCopy + "<file_target_path> bin\n";
    for (int i = 0; i < 4097; ++i) text += "<file_src> f" + std::to_string(i) + "\n";
    for (int i = 0; i < 300; ++i)
        text += "<file_target_path> d" + std::to_string(i) + "\n<file_src> F0\n";
    zqm::PatchInfoConfig many;
    zqm::ParsePatchInfoText(many, text);
    ASSERT_EQ(many.fileSources.size(), 4096u);
    EXPECT_EQ(many.fileSources.back().patterns, "f4095");
    ASSERT_EQ(many.fileSources[0].targets.size(), 256u);
    EXPECT_EQ(many.targetPaths[many.fileSources[0].targets.back()], "d254");

    // SQL: 1024 database names, 1024 sources in each SQL table.
    text = "[PATCH_SQL_DATA_LIST]\n";
    for (int i = 0; i < 1025; ++i)
        text +=
            "<sql_target_db> db" + std::to_string(i) + "\n<sql_src> d" + std::to_string(i) + "\n";
    text += "[PATCH_SQL_SCHEMA_LIST]\n<sql_target_db> db0\n";
    for (int i = 0; i < 1025; ++i) text += "<sql_src> s" + std::to_string(i) + "\n";
    zqm::PatchInfoConfig sql;
    zqm::ParsePatchInfoText(sql, text);
    EXPECT_EQ(sql.databaseNames.size(), 1024u);
    EXPECT_EQ(sql.sqlDataSources.size(), 1024u);
    EXPECT_EQ(sql.sqlDataSources.back().patterns, "d1023");
    EXPECT_EQ(sql.sqlSchemaSources.size(), 1024u);

    // Reset empties all five tables and leaves the database table alone.
    zqm::DatabaseTable& databases = sql.Databases();
    EXPECT_EQ(&databases, &zqm::ThePatchInfoConfig().Databases());
    zqm::AddDatabaseEntry(databases, "gamedb", "server1", "user", "secret");
    sql.Reset();
    zqm::ResetPatchInfoConfig();
    EXPECT_EQ(Dump(sql), "");
    ASSERT_EQ(databases.Groups().size(), 1u);
    EXPECT_EQ(databases.Groups()[0].name, "gamedb");
    databases.Clear();
}

// The text before the first star has to start the name and the text after the last star has to end
// it; a part between two stars need only occur somewhere, looked for on its own. So ab*ba accepts
// aba, whose b serves both ends, and a*x*y*b accepts ayxb with y before x. A question mark stands
// for exactly one character, and a pattern without a star must cover the whole name.
TEST(WildcardTest, Patterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.at.all", true},
        {"*", "", true},
        {"zq_*.exe", "zq_login.exe", true},
        {"zq_*.exe", "zq_login.exe.bak", false},
        {"?q_game.exe", "zq_game.exe", true},
        {"?q_game.exe", "q_game.exe", false},
        {"*abc", "bc", false},
        {"*abc", "xabc", true},
        {"abc", "abcbc", false},
        {"abc", "ab", false},
        {"abc", "abc", true},
        {"a?c", "abc", true},
        {"", "", true},
        {"", "a", false},
        // Head and tail may overlap.
        {"ab*ba", "aba", true},
        {"ab*ba", "ab", false},
        // Middle segments: anywhere, any order, also inside head or tail.
        {"a*x*y*b", "ayxb", true},
        {"a*x*y*b", "axb", false},
        {"a*b*b", "ab", true},
        {"*.s?l*", "x.sql", true},
        {"*m?d*", "zz_mod_zz", true},
        {"**", "x", true},
        {"?*", "", false},
        {"*?", "x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zqm::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    }
}

// The list is split at semicolons and one fitting pattern is enough. Empty pieces do not count, so
// an empty list fails even for an empty name, whereas MatchWildcard accepts an empty pattern for
// it.
TEST(WildcardTest, PatternLists) {
    struct Case {
        const char* list;
        const char* name;
        bool match;
    } cases[] = {
        {"*.dll;*.exe", "zq_game.exe", true},
        {"*.dll;*.exe", "zq_game.ini", false},
        {"", "", false},
        {"", "x", false},
        {";", "", false},
        {";;a", "a", true},
        {"a;", "a", true},
        {"*.dll; *.exe", "x.exe", false},  // the blank belongs to the pattern
        {"*.dll; *.exe", " x.exe", true},
    };
    for (const Case& c : cases) {
        // The name comes first here and the list second, the reverse of MatchWildcard. Both are
        // text, so swapped arguments would still compile.
        EXPECT_EQ(zqm::MatchPatternList(c.name, c.list), c.match) << c.list << " / " << c.name;
    }
}

}  // namespace
