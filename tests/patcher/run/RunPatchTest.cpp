// Patch runs in a temporary base folder: real zip packages made with the zip
// program, the real file system, and the SQL steps on the SQLite ODBC driver
// registered as "SQL Server".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "patcher/app/PackageList.h"
#include "patcher/base/BaseFolder.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/db/DatabaseTable.h"
#include "patcher/run/RestartCommand.h"
#include "patcher/run/RunPatch.h"
#include "patcher/zip/MemoryItemLimit.h"
#include "platform/Files.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/patcher/sql/SqlStepFixture.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace {

using zqm::test::QueryScalar;
using zqm::test::ReadFile;
using zqm::test::WriteFile;

// The list, the button and the programs a run would start, recorded.
class RecordingHost final : public zqm::PatchRunHost {
public:
    // Count, selection and Run's additions all go through the same list member. RunPatch gets no
    // other access to it through this host, so packages stay listed after a run.
    int PackageCount() const override { return list.Count(); }
    std::string SelectPackage(int index) override { return list.At(index); }
    // Each call is kept in order, so a test can tell a finished run (disabled, then enabled again)
    // from one that ended in a restart and left the button disabled.
    void EnableUpdateStart(bool enabled) override { buttonStates.push_back(enabled); }
    // Keeps the words of the latest call and answers that the restart worked, so the run ends as
    // restarted without any second process. An empty restartArgs afterwards means no restart was
    // asked for.
    bool Restart(const std::vector<std::string>& args) override {
        restartArgs = args;
        return true;
    }
    // Appends where Restart overwrites, so the size of started tells how often a program was
    // launched. The program need not exist, since nothing is executed.
    bool StartProgram(const std::vector<std::string>& args) override {
        started.push_back(args);
        return true;
    }

    zqm::PackageList list;
    std::vector<bool> buttonStates;
    std::vector<std::string> restartArgs;
    std::vector<std::vector<std::string>> started;
};

// The tests fill this by position, as in {"x/a.dll", "new a", 1600000000, true}, so a field moved
// or inserted changes what those lists mean.
struct PackageFile {
    std::string name;
    std::string data;
    std::time_t mtime = 1600000000;  // an even second, as zip keeps DOS times
    bool readOnly = false;
    // Permissions of the source file, which the zip program stores as the
    // entry's Unix mode (unknown: as written).
    fs::perms mode = fs::perms::unknown;
};

// A missing file gives 0, which differs from the times the tests expect, so a time check also
// fails when the file was never written.
std::time_t MTime(const fs::path& path) {
    struct stat st {};
    return ::stat(path.string().c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The messages of a patch log or history file, time stamps cut off.
std::vector<std::string> Messages(const fs::path& file) {
    // getline splits at the line feed only, so the carriage returns of a CRLF file are stripped
    // before the length is looked at. The first 20 characters are then cut as the time stamp: a
    // line of 39 characters keeps its last 19, such as "____start_patch_log". A line of 20 or
    // fewer is kept whole, so a short unstamped line still shows up in a comparison.
    std::vector<std::string> out;
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return out;
}

// Each test gets its own base folder "server" inside the scratch folder. Packages and their source
// files are put beside it, not in it, so searches through m_base see only what a run left there.
// The scratch folder m_dir and the recorded output m_pane are inherited.
class RunPatchTest : public zqm::test::SqlStepFixture {
protected:
    // The base folder has to be set before the history log is opened, because History reads that
    // log below m_base. The ASSERT makes a failed opening skip the test body.
    void SetUp() override {
        zqm::test::RegisterSqlServerDriver(zqm::test::kSqliteOdbcDriver);
        SqlStepFixture::SetUp();
        m_base = m_dir.Path() / "server";
        fs::create_directories(m_base / "Config");
        zqm::SetBaseFolder(m_base.string());
        ASSERT_TRUE(zqm::OpenHistoryLog());
    }
    // The logs and the base folder are state of the process, not of the fixture. They are closed
    // and set back here so that the next test does not write into this one's folder.
    void TearDown() override {
        zqm::ClosePatchLog();
        zqm::CloseHistoryLog();
        zqm::SetBaseFolder(".");
        SqlStepFixture::TearDown();
    }

    // Writes the base configuration file and loads it as start-up does.
    void BaseConfig(const std::string& text) {
        // The text is written below m_base but loaded through the program's own constant path, so
        // this works only while the base folder set in SetUp is in force. The reset comes first so
        // that entries of an earlier configuration do not remain beside the new ones.
        WriteFile(m_base / "Config/ZQMServer_Patch_PatchInfo_Config.ini", text);
        zqm::ResetPatchInfoConfig();
        zqm::LoadPatchInfoConfig(zqm::PatchInfoConfig::kConfigPath);
    }

    // Writes the files into a folder "src_<name>" and packs them with the zip program, returning
    // the full path of "<name>.zip". Use a new name for each package of a test, because zip adds
    // to an archive that already exists. File names are put in single quotes for the shell, so
    // they may hold blanks but no single quote.
    std::string Package(const std::string& name, const std::vector<PackageFile>& files) {
        const fs::path source = m_dir.Path() / ("src_" + name);
        fs::create_directories(source);
        std::string names;
        for (const PackageFile& file : files) {
            // A name may carry folders, as "x/a.dll" does, and those must exist before the file
            // can be written.
            fs::create_directories((source / file.name).parent_path());
            WriteFile(source / file.name, file.data);
            // The time is set after the content, since writing would move it to the present. It
            // goes through local time, the form in which zip's DOS time fields are kept.
            zqm::platform::LocalDateTime when;
            zqm::platform::LocalDateTimeFromUnix(file.mtime, when);
            zqm::platform::SetLastWriteTime((source / file.name).string(), when);
            // The mode replaces the whole permission set, so it must come before the read-only
            // step below. The other way round it could hand the write permission back.
            if (file.mode != fs::perms::unknown) fs::permissions(source / file.name, file.mode);
            if (file.readOnly)
                fs::permissions(source / file.name, fs::perms::owner_write,
                                fs::perm_options::remove);
            names += " '" + file.name + "'";
        }
        const std::string package = (m_dir.Path() / (name + ".zip")).string();
        // Changing into the source folder first makes the entry names relative, "x/a.dll" rather
        // than a full path. The files are named one by one, so the entries follow the order of the
        // vector, which the expected logs depend on.
        const std::string command =
            "cd '" + source.string() + "' && zip -q '" + package + "'" + names;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return package;
    }

    // The list sorts its paths, so the order of the arguments does not decide the order of the
    // run. Packages of an earlier call are still listed; a test that runs twice has to put a fresh
    // PackageList into the host first.
    zqm::PatchRunResult Run(const std::vector<std::string>& packages) {
        for (const std::string& p : packages) m_host.list.Add(p);
        return zqm::RunPatch(m_host);
    }

    // Takes the file name with its extension: "p1.zip" is looked up as "p1.zip.log".
    std::vector<std::string> Log(const std::string& packageName) {
        return Messages(m_base / "LogPatch/Log" / (packageName + ".log"));
    }
    std::vector<std::string> History() {
        return Messages(m_base / "LogPatch/__history_ZQMServer_Patch.ini");
    }
    // Compares whole lines, so a line with extra text is not counted. The pane collects the output
    // of all packages and runs until a test clears it, so the count may span several of them.
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : m_pane.lines) n += l == line;
        return n;
    }

    fs::path m_base;
    RecordingHost m_host;
};

TEST_F(RunPatchTest, FilesGoToEveryTargetWithTheirTimesAndWritable) {
    BaseConfig(
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n"
        "<file_target_path> Bin/Sub\n<file_src> *.dll;zq_*.exe\n");
    fs::create_directories(m_base / "bin");
    WriteFile(m_base / "bin/a.dll", "old");
    // Covers three cases at once: a read-only entry in a subfolder, which lands as plain "a.dll"
    // without the "x/", a file that only the second target's patterns match, and one that no
    // pattern matches. Both times are even because DOS times count in steps of two seconds.
    const std::string package = Package("p1", {{"x/a.dll", "new a", 1600000000, true},
                                               {"zq_game.exe", "game", 1500000002},
                                               {"readme.txt", "not listed"}});
    const zqm::PatchRunResult result = Run({package});

    EXPECT_EQ(ReadFile(m_base / "bin/a.dll"), "new a");
    // "Bin" is the existing "bin", as on a file system that ignores case.
    EXPECT_EQ(ReadFile(m_base / "bin/Sub/a.dll"), "new a");
    EXPECT_EQ(ReadFile(m_base / "bin/Sub/zq_game.exe"), "game");
    EXPECT_FALSE(fs::exists(m_base / "bin/zq_game.exe"));
    EXPECT_FALSE(fs::exists(m_base / "readme.txt"));
    EXPECT_EQ(MTime(m_base / "bin/a.dll"), 1600000000);
    EXPECT_EQ(MTime(m_base / "bin/Sub/zq_game.exe"), 1500000002);
    EXPECT_NE(fs::status(m_base / "bin/a.dll").permissions() & fs::perms::owner_write,
              fs::perms::none)
        << "read-only is cleared";
    // Searching for ".update" finds the extracted copy "a.dll.update" and the park file
    // "a.dll.updaterenamebak" alike, so this one check covers both kinds of leftover.
    for (const auto& entry : fs::recursive_directory_iterator(m_base / "bin")) {
        EXPECT_EQ(entry.path().string().find(".update"), std::string::npos) << entry.path();
    }

    EXPECT_EQ(result.succeeded, 1);
    EXPECT_EQ(m_host.buttonStates, (std::vector<bool>{false, true}));
    // The file step goes item by item and, within an item, target by target: a.dll to both
    // targets, then zq_game.exe to the one that lists it. The log shows the target as the
    // configuration spells it, "Bin/Sub", although the file lands in "bin/Sub".
    const std::vector<std::string> expected = {"____start_patch_log",
                                               "<begin Patch::zip file process> " + package,
                                               "ChkHaveEntry::not found target readme.txt",
                                               "<patch self files>",
                                               "<patch files>",
                                               "PPatchFile::begin a.dll -> bin",
                                               "PPatchFile::begin a.dll -> Bin/Sub",
                                               "PPatchFile::begin zq_game.exe -> Bin/Sub",
                                               "<patch sql schema>",
                                               "<patch sql data>",
                                               "<end Patch::zip file process>",
                                               "<=========================================>",
                                               "<result = patch success all>"};
    EXPECT_EQ(Log("p1.zip"), expected);
    EXPECT_EQ(History(), (std::vector<std::string>{"success " + package}));
}

TEST_F(RunPatchTest, DestinationIsFoundWhateverItsCaseAndAStaleParkFileGoes) {
    BaseConfig("[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
    fs::create_directories(m_base / "bin");
    WriteFile(m_base / "bin/A.DLL", "old");
    // The park file is spelled in another case than the name the patcher would build, so it is
    // cleared only if that lookup ignores case too.
    WriteFile(m_base / "bin/a.dll.UPDATERENAMEBAK", "stale");
    // The packaged file is written without execute permission, so the permission checked at the
    // end can only have come from this old file.
    fs::permissions(m_base / "bin/A.DLL", fs::perms::owner_exec, fs::perm_options::add);
    std::ifstream running(m_base / "bin/A.DLL", std::ios::binary);  // as a running program holds it
    Run({Package("p", {{"a.dll", "new"}})});
    std::string seen;
    // The stream was opened before the run and is first read here. It still gives "old" only if
    // the old file was moved aside or unlinked; writing over it in place would show "new".
    std::getline(running, seen);
    EXPECT_EQ(seen, "old") << "whoever had the old file open keeps its content";

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_base / "bin"))
        names.push_back(entry.path().filename().string());
    // A single name proves three things: the existing spelling "A.DLL" is kept, no second "a.dll"
    // appears beside it, and neither the park file nor the extracted copy remains.
    EXPECT_EQ(names, std::vector<std::string>{"A.DLL"});
    EXPECT_EQ(ReadFile(m_base / "bin/A.DLL"), "new");
    EXPECT_NE(fs::status(m_base / "bin/A.DLL").permissions() & fs::perms::owner_exec,
              fs::perms::none)
        << "a replaced program stays executable";
}

TEST_F(RunPatchTest, ExecutePermissionComesFromTheEntryTheOldFileOrTheProgramsName) {
    BaseConfig(
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.sh;*.txt;*.exe\n"
        "<file_target_path> old\n<file_src> *.exe\n");
    constexpr fs::perms rw = fs::perms(0644);
    constexpr fs::perms rwx = fs::perms(0755);
    // This is fs::perms::unknown, not fs::perms::none. In the table it marks a destination that
    // does not exist before the run.
    constexpr fs::perms none = fs::perms::unknown;
    // One source of execute permission is enough. old_plain.sh has it from the entry (0755 over
    // 0644), old_tool.sh from the file it replaces (0644 over 0755), and the agent installer from
    // its name alone. The two notes files have none of these and must stay plain.
    const struct {
        const char* name;
        fs::perms entry;
        fs::perms existing;  // unknown: no such file before
        bool executable;
    } cases[] = {
        {"new_tool.sh", rwx, none, true},
        {"new_notes.txt", rw, none, false},
        {"ZQMServer_AgentInstall.exe", rw, none, true},  // the kit starts it by name
        {"old_plain.sh", rwx, rw, true},
        {"old_tool.sh", rw, rwx, true},
        {"old_notes.txt", rw, rw, false},
    };
    fs::create_directories(m_base / "bin");
    std::vector<PackageFile> files;
    for (const auto& c : cases) {
        files.push_back({c.name, "new", 1600000000, false, c.entry});
        if (c.existing == none) continue;
        WriteFile(m_base / "bin" / c.name, "old");
        fs::permissions(m_base / "bin" / c.name, c.existing);
    }
    // Mode 0744 gives execute permission to the owner only. It stands outside the table because
    // the group and other bits are checked as well.
    files.push_back({"owner_only.sh", "new", 1600000000, false, fs::perms(0744)});
    // A program the kit starts that was left without execute permission.
    fs::create_directories(m_base / "old");
    WriteFile(m_base / "old/ZQMServer_AgentInstall.exe", "old");
    // Entry and existing file are both 0644 here, so only the program's name can make the result
    // executable. The second target path, "old", brings the packaged installer to this place.
    fs::permissions(m_base / "old/ZQMServer_AgentInstall.exe", rw);
    EXPECT_EQ(Run({Package("p", files)}).succeeded, 1) << Pane();

    for (const auto& c : cases) {
        const fs::perms got = fs::status(m_base / "bin" / c.name).permissions();
        EXPECT_EQ((got & fs::perms::owner_exec) != fs::perms::none, c.executable) << c.name;
        EXPECT_NE(got & fs::perms::owner_write, fs::perms::none) << c.name;
    }
    EXPECT_NE(
        fs::status(m_base / "old/ZQMServer_AgentInstall.exe").permissions() & fs::perms::owner_exec,
        fs::perms::none);
    const fs::perms ownerOnly = fs::status(m_base / "bin/owner_only.sh").permissions();
    // Masking with 0111 keeps just the three execute bits. From 0744 that leaves 0100, so the
    // patcher must not have widened the permission to group or others.
    EXPECT_EQ(ownerOnly & fs::perms(0111), fs::perms::owner_exec);
}

// One folder named in several ways is one folder: what one target path
// writes is seen by the next, so each file is replaced in place.
TEST_F(RunPatchTest, TargetsNamingOneFolderInSeveralWaysShareIt) {
    fs::create_directories(m_base / "bin");
    // The link gives the folder a name that no comparison of path text can match with "bin". The
    // "./bin" and "BIN" targets below cover the spellings that differ in text only.
    fs::create_directory_symlink(m_base / "bin", m_base / "link");
    BaseConfig(
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n"
        "<file_target_path> ./bin\n<file_src> *.dll\n<file_target_path> BIN\n<file_src> *.dll\n"
        "<file_target_path> link\n<file_src> *.dll\n");
    // new.dll is in no folder at the start. The first target creates it, and the other three must
    // then find it there and replace it, although it was missing when the run began.
    const zqm::PatchRunResult result = Run({Package("p", {{"a.dll", "a"}, {"new.dll", "new"}})});
    EXPECT_EQ(result.succeeded, 1) << Pane();
    EXPECT_EQ(Count("PPatchFile::begin new.dll -> link"), 1);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_base / "bin"))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no set order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.dll", "new.dll"}));
    EXPECT_EQ(ReadFile(m_base / "bin/new.dll"), "new");
}

// A link planted under the name of the extracted copy: the content goes to
// a new file of that name, never through the link.
TEST_F(RunPatchTest, ALinkAtTheUpdateNameIsNotWrittenThrough) {
    BaseConfig("[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
    fs::create_directories(m_base / "bin");
    WriteFile(m_dir.Path() / "hard.txt", "keep hard");
    WriteFile(m_dir.Path() / "soft.txt", "keep soft");
    // Opening this name and writing to it would change hard.txt, and opening the one below would
    // follow the link into soft.txt. Both kinds are needed: a check for symbolic links alone does
    // not notice a hard link.
    fs::create_hard_link(m_dir.Path() / "hard.txt", m_base / "bin/a.dll.update");
    fs::create_symlink(m_dir.Path() / "soft.txt", m_base / "bin/b.dll.update");
    const zqm::PatchRunResult result =
        Run({Package("p", {{"a.dll", "new a"}, {"b.dll", "new b"}})});

    EXPECT_EQ(result.succeeded, 1) << Pane();
    EXPECT_EQ(ReadFile(m_dir.Path() / "hard.txt"), "keep hard");
    EXPECT_EQ(ReadFile(m_dir.Path() / "soft.txt"), "keep soft");
    // A count of 1 shows that the planted name was removed. Had the patcher kept that file and
    // renamed it to a.dll, hard.txt would still have two names.
    EXPECT_EQ(fs::hard_link_count(m_dir.Path() / "hard.txt"), 1u);
    EXPECT_EQ(ReadFile(m_base / "bin/a.dll"), "new a");
    EXPECT_EQ(ReadFile(m_base / "bin/b.dll"), "new b");
    // symlink_status looks at the name itself. A plain exists call follows a link and would report
    // a dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_base / "bin/a.dll.update")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_base / "bin/b.dll.update")));
}

TEST_F(RunPatchTest, DestinationThatCanBeNeitherParkedNorDeletedWarnsThenFails) {
    BaseConfig("[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
    // A folder in the destination's place, and one in the park file's place:
    // neither can be deleted, and renaming onto an existing name fails.
    fs::create_directories(m_base / "bin/a.dll/inside");
    // The inner folder matters: an empty folder could be deleted, and on Linux a folder can be
    // renamed onto an empty one, so parking would then succeed.
    fs::create_directories(m_base / "bin/a.dll.updaterenamebak/inside");
    const std::string package = Package("p", {{"a.dll", "new"}});
    const zqm::PatchRunResult result = Run({package});

    EXPECT_EQ(result.failed, 1);
    // The run tries to park first and only warns when that fails. The failed rename to the final
    // name is the error, so the package ends with errorcount=1, not 2.
    EXPECT_EQ(Count("<warning> ProcessPatchFile::Rename to bak"), 1);
    EXPECT_EQ(Count("<error> ProcessPatchFile::Rename to base"), 1);
    EXPECT_EQ(Count("<result = patch failed errorcount=1>"), 1);
    EXPECT_EQ(ReadFile(m_base / "bin/a.dll.update"), "new") << "the extracted copy stays";
    EXPECT_EQ(History(), (std::vector<std::string>{"failed error=1 " + package}));
}

// The lines of the file step: from "<patch files>" up to "<patch sql schema>".
std::vector<std::string> FileStepLines(const std::vector<std::string>& log) {
    // Returns the lines strictly between the two markers. If a marker is missing or they come in
    // the wrong order the result is empty, so a run that stopped early fails the comparison
    // instead of reading past the end.
    const auto begin = std::find(log.begin(), log.end(), "<patch files>");
    const auto end = std::find(log.begin(), log.end(), "<patch sql schema>");
    if (begin == log.end() || end == log.end() || end < begin) return {};
    return {begin + 1, end};
}

// Looks at file names only, so a folder name further up the path cannot match. Park files count
// too, since ".updaterenamebak" contains ".update".
std::vector<std::string> UpdateLeftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".update") != std::string::npos)
            found.push_back(entry.path().filename().string());
    }
    return found;
}

TEST_F(RunPatchTest, ACorruptEntryAmongManyIsAnErrorInItsPlaceAndLeavesNoUpdateFile) {
    BaseConfig(
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n"
        "<file_target_path> bin2\n<file_src> *.dll\n");
    fs::create_directories(m_base / "bin");
    constexpr int kCount = 400;
    // Far from both ends, so that intact items lie before and after the damaged one and a shift in
    // the order would show.
    constexpr int kCorrupt = 217;
    std::vector<zqm::test::ZipEntry> entries;
    for (int i = 0; i < kCount; ++i) {
        zqm::test::ZipEntry e;
        e.name = "f" + std::to_string(i) + ".dll";
        // The filler varies the size from 0 to 4900 characters. Item 217 gets 17 * 100 = 1700
        // after its 15 characters of text, 1715 bytes in all.
        e.data = "new content " + std::to_string(i) + std::string(i % 50 * 100, 'n');
        e.deflate = i != kCorrupt;  // stored, so its bytes can be damaged in place
        entries.push_back(e);
        WriteFile(m_base / "bin" / e.name, "old " + std::to_string(i));
    }
    const fs::path package = m_dir.Path() / "p.zip";
    ASSERT_TRUE(zqm::test::WriteZip(package, entries));
    std::string bytes = ReadFile(package);
    // The stored entry appears in the archive byte for byte, and its number makes the text unique.
    // Flipping one bit of the sixth byte turns "content" into "cnntent" without changing any
    // length, so the zip structure stays valid and only the checksum fails.
    const std::size_t at = bytes.find(entries[kCorrupt].data);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 5] ^= 0x01;  // fails its CRC check once read whole
    WriteFile(package, bytes);

    const zqm::PatchRunResult result = Run({package.string()});

    std::vector<std::string> expected;
    // The damaged item is reported once for each target, directly after that target's begin line.
    // One bad entry with two targets therefore gives errorcount=2, while result.failed counts
    // packages and stays 1.
    for (int i = 0; i < kCount; ++i) {
        for (const char* target : {"bin", "bin2"}) {
            expected.push_back("PPatchFile::begin " + entries[i].name + " -> " + target);
            if (i == kCorrupt) expected.push_back("<error> ProcessPatchFile::UnzipItem");
        }
    }
    EXPECT_EQ(FileStepLines(Log("p.zip")), expected);
    EXPECT_EQ(Count("<result = patch failed errorcount=2>"), 1);
    EXPECT_EQ(result.failed, 1);
    for (int i = 0; i < kCount; ++i) {
        const std::string& name = entries[i].name;
        // In bin the old file must survive, and in bin2, where there was none, nothing may appear.
        // Extraction has to fail before the destination is touched.
        if (i == kCorrupt) {
            EXPECT_EQ(ReadFile(m_base / "bin" / name), "old " + std::to_string(i));
            EXPECT_FALSE(fs::exists(m_base / "bin2" / name));
        } else {
            ASSERT_EQ(ReadFile(m_base / "bin" / name), entries[i].data) << name;
            ASSERT_EQ(ReadFile(m_base / "bin2" / name), entries[i].data) << name;
        }
    }
    EXPECT_EQ(UpdateLeftovers(m_base), std::vector<std::string>{});
}

TEST_F(RunPatchTest, ItemsTooLargeToHoldAreExtractedInTheirPlaceInTheOrder) {
    BaseConfig("[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
    fs::create_directories(m_base / "bin");
    // Of the two large items, b.dll replaces an existing file and d.dll creates a new one.
    WriteFile(m_base / "bin/b.dll", "old b");
    // 40 MiB: more than the reader holds for one item.
    std::string large(40u << 20, 'L');
    // Breaks up the uniform filler so that lost or swapped blocks show up. The letter moves on by
    // 4093 % 26 = 11 each time: 'a' at 0, 'l' at 4093, 'w' at 8186.
    for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = char('a' + i % 26);
    std::vector<zqm::test::ZipEntry> entries(5);
    const char* names[] = {"a.dll", "b.dll", "c.dll", "d.dll", "e.dll"};
    for (int i = 0; i < 5; ++i) {
        entries[i].name = names[i];
        // Large and small items alternate, so the order holds only if a large one is handled in
        // its turn and not put off. The name at the end makes the two large contents differ.
        entries[i].data = i == 1 || i == 3 ? large + names[i] : std::string("small ") + names[i];
    }
    const fs::path package = m_dir.Path() / "large.zip";
    ASSERT_TRUE(zqm::test::WriteZip(package, entries));

    const zqm::PatchRunResult result = Run({package.string()});

    EXPECT_EQ(result.succeeded, 1);
    std::vector<std::string> expected;
    for (const char* name : names)
        expected.push_back(std::string("PPatchFile::begin ") + name + " -> bin");
    EXPECT_EQ(FileStepLines(Log("large.zip")), expected);
    // Compares inside EXPECT_TRUE on purpose: EXPECT_EQ would print both 40 MiB strings on a
    // mismatch.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(ReadFile(m_base / "bin" / names[i]) == entries[i].data) << names[i];
    EXPECT_EQ(UpdateLeftovers(m_base), std::vector<std::string>{});
}

TEST_F(RunPatchTest, UnreadableZipIsLoggedWithoutResultOrHistoryAndTheRunGoesOn) {
    BaseConfig("[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
    const std::string good = Package("b_good", {{"a.dll", "a"}});
    const std::string bad = (m_dir.Path() / "a_bad.zip").string();
    WriteFile(bad, "this is no zip archive");
    // The list sorts a_bad.zip before b_good.zip whatever the order here, so the good package
    // succeeds only if the run carries on after the unreadable one.
    const zqm::PatchRunResult result = Run({good, bad});

    EXPECT_EQ(result.packages, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.succeeded, 1);
    // The log stops at the error, with no end line and no result line. The package still counts in
    // result.failed, although the history does not mention it.
    EXPECT_EQ(Log("a_bad.zip"), (std::vector<std::string>{"____start_patch_log",
                                                          "<begin Patch::zip file process> " + bad,
                                                          "<error> disable open file"}));
    EXPECT_EQ(History(), (std::vector<std::string>{"success " + good}));
    EXPECT_EQ(ReadFile(m_base / "bin/a.dll"), "a");
}

TEST_F(RunPatchTest, NewerPatchInfoConfigurationIsInstalledAndReadBeforeTheFileStep) {
    BaseConfig("[PATCH_COPY_FILE_LIST]\n<file_target_path> old_bin\n<file_src> *.dll\n");
    const std::string package = Package(
        "p",
        {{"cfg/ZQMServer_Patch_PatchInfo_Config.ini",
          "[PATCH_COPY_FILE_LIST]\n<file_target_path> new_bin\n<file_src> *.dll\n", 1600000100},
         {"a.dll", "a"}});
    Run({package});
    EXPECT_EQ(Count("PatchSelf::begin ZQMServer_Patch_PatchInfo_Config.ini -> Config"), 1);
    EXPECT_EQ(Count("patch::PatchSelf reload config"), 1);
    // The file lands in new_bin only if the configuration was read again before the file step of
    // the same package. The lines after it show that the old target is gone and that a new
    // configuration alone causes no restart.
    EXPECT_TRUE(fs::exists(m_base / "new_bin/a.dll"));
    EXPECT_FALSE(fs::exists(m_base / "old_bin/a.dll"));
    EXPECT_EQ(MTime(m_base / "Config/ZQMServer_Patch_PatchInfo_Config.ini"), 1600000100);
    EXPECT_TRUE(m_host.restartArgs.empty());

    // The same package again: the installed configuration has its time, so
    // nothing is replaced or reloaded.
    m_pane.lines.clear();
    // The first run left the package in the list, so the host gets an empty one before the path is
    // added again.
    m_host.list = zqm::PackageList();
    Run({package});
    EXPECT_EQ(Count("PatchSelf::begin ZQMServer_Patch_PatchInfo_Config.ini -> Config"), 0);
    EXPECT_EQ(Count("patch::PatchSelf reload config"), 0);
}

TEST_F(RunPatchTest, SelfConfigurationAppliesToItsOwnPackageOnly) {
    BaseConfig("[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
    const std::string first =
        Package("p1", {{"PatchInfo_Config_Self.ini",
                        "[PATCH_COPY_FILE_LIST]\n<file_target_path> docs\n<file_src> *.txt\n"},
                       {"one.txt", "1"}});
    // two.txt would match the first package's own *.txt entry if that were still in force. b.dll
    // shows that the base configuration applies again.
    const std::string second = Package("p2", {{"two.txt", "2"}, {"b.dll", "b"}});
    Run({first, second});

    EXPECT_TRUE(fs::exists(m_base / "docs/one.txt"));
    EXPECT_FALSE(fs::exists(m_base / "docs/two.txt"));
    EXPECT_TRUE(fs::exists(m_base / "bin/b.dll"));
    // Read again before the second package's self step, and not at the end
    // (the second package merged nothing).
    EXPECT_EQ(Count("patch::PatchSelf reload config"), 1);
    // Only the base configuration's single entry is left; the entry merged for the first package
    // did not outlive it.
    EXPECT_EQ(zqm::ThePatchInfoConfig().fileSources.size(), 1u);
}

TEST_F(RunPatchTest, AgentInstallerStartsOnceAfterTwoAgentTargets) {
    BaseConfig(
        "[PATCH_COPY_FILE_LIST]\n<file_target_path> .\n<file_src> zqmserver_agent*.exe\n"
        "<file_target_path> backup\n<file_src> zqmserver_agent*.exe\n");
    const std::string package = Package("p", {{"ZQMServer_Agent.exe", "agent"}});
    // Matches no target, so this package installs no agent and must not start the installer a
    // second time.
    const std::string plain = Package("q", {{"other.exe", "x"}});
    Run({package, plain});
    EXPECT_EQ(ReadFile(m_base / "backup/ZQMServer_Agent.exe"), "agent");
    ASSERT_EQ(m_host.started.size(), 1u);
    EXPECT_EQ(m_host.started[0],
              (std::vector<std::string>{"ZQMServer_AgentInstall.exe", "StartAgent"}));
    EXPECT_EQ(Count("patch::PatchFile:: restart agent"), 1);
}

TEST_F(RunPatchTest, NewPatcherProgramEndsTheRunAndPassesThisAndLaterPackagesOn) {
    BaseConfig("[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
    const std::string earlier = Package("a_earlier", {{"a.dll", "a"}});
    const std::string current =
        Package("b_self", {{"ZQMServer_Patch.exe", "new patcher", 1600000200}, {"b.dll", "b"}});
    fs::create_directories(m_dir.Path() / "with blank");
    // The paths are sorted as a whole, so "with blank/..." comes after "b_self.zip" and this
    // package is still waiting when the patcher is replaced. Its blank must reach the restart
    // arguments as it is, without quotes.
    const std::string later = (m_dir.Path() / "with blank/c_later.zip").string();
    fs::copy_file(Package("c_later", {{"c.dll", "c"}}), later);
    const zqm::PatchRunResult result = Run({earlier, current, later});

    EXPECT_TRUE(result.restarted);
    // The finished package a_earlier.zip is not handed on. The current one is, because its own
    // files have not been copied yet.
    EXPECT_EQ(m_host.restartArgs,
              (std::vector<std::string>{(m_base / "ZQMServer_Patch.exe").string(), current, later,
                                        "serverpatchrestart"}))
        << "the program the package installed in the base folder is started";
    EXPECT_EQ(m_host.buttonStates, (std::vector<bool>{false})) << "Update Start stays disabled";
    EXPECT_EQ(ReadFile(m_base / "ZQMServer_Patch.exe"), "new patcher");
    EXPECT_FALSE(fs::exists(m_base / "bin/b.dll")) << "the new patcher copies this package's files";
    // The log ends at the restart line with no result, and the history names only the earlier
    // package: the outcome of this one belongs to the new patcher.
    const std::vector<std::string> log = Log("b_self.zip");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "PatchSelf::begin ZQMServer_Patch.exe -> .");
    EXPECT_EQ(log.back(), "patch::PatchSelf restart app");
    EXPECT_EQ(History(), (std::vector<std::string>{"success " + earlier}));
}

TEST_F(RunPatchTest, EmptyListOnlyTogglesTheButton) {
    const zqm::PatchRunResult result = Run({});
    EXPECT_EQ(result.packages, 0);
    EXPECT_EQ(m_host.buttonStates, (std::vector<bool>{false, true}));
    // The log folder is made only when a package is run, so an empty run leaves no trace there.
    EXPECT_FALSE(fs::exists(m_base / "LogPatch/Log"));
}

TEST_F(RunPatchTest, SqlStepsRunAgainstTheEmbeddedDatabaseInTheRun) {
    const std::string db = (m_dir.Path() / "game.db").string();
    // The database's name is its file path, and the same text stands in <sql_target_db> below. The
    // scripts reach the database only when the two agree.
    zqm::AddDatabaseEntry(zqm::TheDatabaseTable(), db.c_str(), "local", "sa", "pw");
    BaseConfig("[PATCH_SQL_SCHEMA_LIST]\n<sql_target_db> " + db +
               "\n<sql_src> *.sql\n"
               "[PATCH_SQL_DATA_LIST]\n<sql_target_db> " +
               db + "\n<sql_src> *_data.txt\n");
    // The schema script ends its batch with GO. The data script has one INSERT split over two
    // lines and one on a single line, and both rows must arrive.
    const std::string package = Package("p", {{"1_schema.sql", "CREATE TABLE item(id, name)\nGO\n"},
                                              {"2_data.txt",
                                               "INSERT INTO item VALUES\n(1, 'sword')\n"
                                               "INSERT INTO item VALUES (2, 'shield')\n"}});
    const zqm::PatchRunResult result = Run({package});
    EXPECT_EQ(result.succeeded, 1) << Pane();
    EXPECT_EQ(
        QueryScalar("local", db.c_str(), "sa", "pw", "SELECT group_concat(name, ',') FROM item"),
        "sword,shield");

    // A failing data line fails the package.
    const std::string broken = Package("q", {{"3_data.txt", "INSERT INTO missing VALUES (1)\n"}});
    // Without a fresh list the first package would run again, and creating the existing table
    // would add errors of its own.
    m_host.list = zqm::PackageList();
    EXPECT_EQ(Run({broken}).failed, 1);
    // rfind with position 0 tests only the start of the line; the package path that follows is
    // left out of the check.
    EXPECT_EQ(History().back().rfind("failed error=2 ", 0), 0u) << History().back();

    // A script above the memory ceiling is refused by name and size, not run.
    const std::string script = "INSERT INTO item VALUES (3, 'bow')\n";
    const std::string big = Package("r", {{"4_data.txt", script}});
    m_host.list = zqm::PackageList();
    zqm::SetMemoryItemLimit(10);
    EXPECT_EQ(Run({big}).failed, 1);
    // The limit is shared by the whole process, so it is restored before anything else is checked.
    // EXPECT, unlike ASSERT, lets the test get here even when the run did not fail.
    zqm::SetMemoryItemLimit(zqm::kDefaultMemoryItemLimit);
    EXPECT_EQ(Count("<error> ProcessPatchSqlData::item too large 4_data.txt " +
                    std::to_string(script.size()) + " bytes (limit 10)"),
              1)
        << Pane();
    // Still the two rows from the first package: neither the failed script nor the refused one
    // added any.
    EXPECT_EQ(QueryScalar("local", db.c_str(), "sa", "pw", "SELECT count(*) FROM item"), "2");
}

TEST(RestartCommandTest, QuotesBlanksAndLeavesOutWhatPassesTheLimit) {
    const zqm::RestartCommand plain =
        zqm::BuildRestartCommand({}, {"a.zip", "C:/my patches/b.zip"});
    // The text form puts quotes around the path with a blank, while the args below hold the same
    // path bare, one word per element.
    EXPECT_EQ(plain.text, "ZQMServer_Patch.exe a.zip \"C:/my patches/b.zip\" serverpatchrestart");
    EXPECT_EQ(plain.args, (std::vector<std::string>{"ZQMServer_Patch.exe", "a.zip",
                                                    "C:/my patches/b.zip", "serverpatchrestart"}));
    EXPECT_TRUE(plain.leftOut.empty());

    const zqm::RestartCommand headless = zqm::BuildRestartCommand({"--headless"}, {"a.zip"});
    EXPECT_EQ(headless.text, "ZQMServer_Patch.exe --headless a.zip serverpatchrestart");

    // 20 + 6 + 6 + 18 = 50: two packages fit a limit of 50, the third and
    // everything after it (even when short) are left out, in order.
    const zqm::RestartCommand cut =
        zqm::BuildRestartCommand({}, {"1.zip", "2.zip", "33.zip", "4"}, 50);
    EXPECT_EQ(cut.text, "ZQMServer_Patch.exe 1.zip 2.zip serverpatchrestart");
    // The limit is inclusive: exactly 50 characters still pass. "33.zip" with its blank would make
    // 57.
    EXPECT_EQ(cut.text.size(), 50u);
    EXPECT_EQ(cut.leftOut, (std::vector<std::string>{"33.zip", "4"}));
}

TEST(PackageListTest, SortedIgnoringCaseOncePerPathAndTheSelectionAfterRemove) {
    zqm::PackageList list;
    // Add returns the position the path was given. "A.zip" goes in front of "b.zip" and so gets 0
    // as well, "c.zip" gets 2, and "B.ZIP" is already listed apart from its case, which gives -1.
    EXPECT_EQ(list.Add("b.zip"), 0);
    EXPECT_EQ(list.Add("A.zip"), 0);
    EXPECT_EQ(list.Add("c.zip"), 2);
    EXPECT_EQ(list.Add("B.ZIP"), -1);
    EXPECT_EQ(list.Paths(), (std::vector<std::string>{"A.zip", "b.zip", "c.zip"}));
    // The arguments are the removed index and the number of entries left. The selection stays at
    // the index, now the next entry, moves back to the new last one when the end was removed (2 of
    // 2 gives 1), and is -1 for an empty list.
    EXPECT_EQ(zqm::SelectionAfterRemove(1, 2), 1);
    EXPECT_EQ(zqm::SelectionAfterRemove(2, 2), 1);
    EXPECT_EQ(zqm::SelectionAfterRemove(0, 0), -1);
}

}  // namespace
