/*
 * Checks how "*.update" files are swapped in for their targets and how leftovers are swept. The
 * pure parts, the name rule and the packed time, are tested from tables, while the rest works on
 * real files in a scratch folder. A swap parks the present target as "*.updaterenamebak", renames
 * the update to the target's name and stamps it with the given time. Several tests therefore look
 * at which names are left as well as at the content. FolderNames is an optional index of a folder
 * that a swap has to keep in step with the disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/fs/FolderNames.h"
#include "common/fs/UpdateConvention.h"
#include "platform/Files.h"
#include "platform/NamedEvent.h"
#include "platform/Path.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace zqm;

namespace {

class UpdateConventionTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = m_scratch.Path(); }
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the next step. The folder in the path must exist already, as a failed open goes
    // unnoticed here.
    void Write(const std::string& relative, const std::string& content) {
        std::ofstream(m_dir / relative, std::ios::binary) << content;
    }
    // A missing file reads as "", so tests that care check fs::exists as well.
    std::string Read(const std::string& relative) {
        std::ifstream in(m_dir / relative, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string Path(const std::string& relative) { return (m_dir / relative).string(); }
    zqm::test::ScratchFolder m_scratch{"upd"};
    fs::path m_dir;
};

constexpr PackedFileTime kTime = PackFileTime(2009, 11, 30, 23, 59, 58);

TEST(UpdateConventionName, Table) {
    struct Case {
        const char* name;
        bool expected;
    };
    // The ending is compared without regard to case and needs at least one character before it:
    // "a.UPDATE" counts, ".update" alone does not. Park names match too, although ApplyUpdateFile
    // refuses them.
    const Case cases[] = {
        {"a.update", true},           {"a.UPDATE", true},          {".update", false},
        {"x.updaterenamebak", true},  {".updaterenamebak", false}, {"x.updated", false},
        {"zq_game.exe.Update", true}, {"update", false},           {"", false},
        {"dir\\a.update", true},      {"x.UpdateRenameBak", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsUpdateConventionName(c.name), c.expected) << c.name;
    EXPECT_FALSE(IsUpdateConventionName(nullptr));
}

TEST(PackedFileTimeTest, PacksAndDecodes) {
    // Years count from 2000, so the year adds nothing here and only the month at bit 22 and the
    // day at bit 17 remain.
    EXPECT_EQ(PackFileTime(2000, 1, 1, 0, 0, 0), (1u << 22) | (1u << 17));
    EXPECT_EQ(PackFileTime(0, 0, 0, 0, 0, 0), kShareListingFileTime);
    // From the low end the fields are second (6 bits), minute (6), hour (5), day (5), month (4)
    // and year. For 2008 the year field holds 8.
    EXPECT_EQ(PackFileTime(2008, 5, 17, 9, 3, 41),
              (8u << 26) | (5u << 22) | (17u << 17) | (9u << 12) | (3u << 6) | 41u);
    const platform::LocalDateTime t = UnpackFileTime(kTime);
    EXPECT_EQ(t.year, 2009);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 30);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 58);
    // 2063 gives 63, which fills the six bits from 26 to 31. Decoding must not treat bit 31 as a
    // sign.
    EXPECT_EQ(UnpackFileTime(PackFileTime(2063, 12, 31, 23, 59, 59)).year, 2063);
    // A file that does not exist has the time 0.
    EXPECT_EQ(PackedFileTimeOf("/nonexistent/zqm/file"), 0u);
}

TEST_F(UpdateConventionTest, SwapsInTheNewContentWithItsTime) {
    Write("zq.ini", "old");
    Write("zq.ini.update", "new");
    ASSERT_TRUE(ApplyUpdateFile(Path("zq.ini.update").c_str(), kTime));
    EXPECT_EQ(Read("zq.ini"), "new");
    EXPECT_FALSE(fs::exists(m_dir / "zq.ini.update"));
    EXPECT_FALSE(fs::exists(m_dir / "zq.ini.updaterenamebak"));
    // The file carries the time passed in, not the moment of the swap.
    EXPECT_EQ(PackedFileTimeOf(Path("zq.ini")), kTime);

    // A target that does not exist yet, in a folder spelled in another case.
    fs::create_directories(m_dir / "bin");
    Write("bin/New.dat", "fresh");
    // This path differs from the disk in its separators and in the case of "Bin", and ends in the
    // upper-case suffix, so the swap has to resolve the folder before it renames.
    const std::string windowsStyle = m_dir.string() + "\\Bin\\New.dat.UPDATE";
    fs::rename(m_dir / "bin/New.dat", m_dir / "bin/New.dat.UPDATE");
    ASSERT_TRUE(ApplyUpdateFile(windowsStyle.c_str(), kTime));
    EXPECT_EQ(Read("bin/New.dat"), "fresh");
}

// With the folder's names known, a swap ends as it does without them, and
// the names afterwards are what the folder holds.
TEST_F(UpdateConventionTest, AKnownFolderSwapsAsAReadOneAndKeepsItsNames) {
    // The files of "before" are created, "update" is applied, and "after" is the complete folder
    // content expected. As the listing is sorted before it is compared, "after" must be in sorted
    // order and hold at least one entry.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> before;  // name, content
        const char* update;
        std::vector<std::pair<const char*, const char*>> after;
    };
    const Case cases[] = {
        {"new target", {{"n.update", "new"}}, "n.update", {{"n", "new"}}},
        {"old target", {{"t", "old"}, {"t.update", "new"}}, "t.update", {{"t", "new"}}},
        {"stale park file",
         {{"t", "old"}, {"t.updaterenamebak", "stale"}, {"t.update", "new"}},
         "t.update",
         {{"t", "new"}}},
        {"target in another case",
         {{"README.TXT", "old"}, {"README.TXT.update", "new"}},
         "README.TXT.update",
         {{"README.TXT", "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool known : {false, true}) {
            // Each run starts from an empty folder, or the result of the run without names would
            // leak into the run with them.
            fs::remove_all(m_dir / "f");
            fs::create_directories(m_dir / "f");
            for (const auto& [name, content] : c.before) Write(std::string("f/") + name, content);
            // The index has to be built after the files are written and before the swap, because
            // it does not notice files that are added later by other means.
            FolderNames names(Path("f"));
            ASSERT_TRUE(ApplyUpdateFile(Path(std::string("f/") + c.update).c_str(), kTime,
                                        known ? &names : nullptr));
            std::vector<std::pair<std::string, std::string>> left;
            for (const auto& e : fs::directory_iterator(m_dir / "f"))
                left.emplace_back(e.path().filename().string(),
                                  Read("f/" + e.path().filename().string()));
            std::sort(left.begin(), left.end());
            // The whole listing is compared, so a leftover update or park file fails the test just
            // as wrong content does.
            EXPECT_EQ(left, (std::vector<std::pair<std::string, std::string>>(c.after.begin(),
                                                                              c.after.end())))
                << known;
            EXPECT_EQ(PackedFileTimeOf(Path("f/") + c.after[0].first), kTime);
            if (!known) continue;
            const FolderNames read(Path("f"));
            for (const auto& [name, content] : c.after) EXPECT_TRUE(names.Holds(name)) << name;
            // The swap itself must have taken the update name out of the index and put the target
            // in. An index left as it was read would still hold the update name.
            EXPECT_FALSE(names.Holds(c.update));
            EXPECT_FALSE(names.Holds(std::string(c.after[0].first) + ".updaterenamebak"));
            EXPECT_EQ(read.Holds(c.update), names.Holds(c.update));
        }
    }
}

#ifndef _WIN32  // Linux only: names found with their case on disk
// The names are what platform::ResolvePath asks while a scope of them
// lives: no look at the folder, so what the index says is the answer.
TEST_F(UpdateConventionTest, AFolderNameScopeAnswersFromTheIndex) {
    fs::create_directories(m_dir / "f");
    Write("f/Known.txt", "k");
    FolderNames names(Path("f"));
    Write("f/later.txt", "l");  // made after the folder was read
    EXPECT_TRUE(names.Holds("KNOWN.TXT"));
    // The file is on disk, but the index was read before it was made.
    EXPECT_FALSE(names.Holds("later.txt"));
    {
        const platform::FolderNameScope scope(names);
        // The index knows this name and supplies the spelling used on disk.
        EXPECT_EQ(platform::ResolvePath(Path("f") + "\\known.TXT"), Path("f/Known.txt"));
        // The index does not know this name, so the requested spelling comes back unchanged, even
        // though "later.txt" exists.
        EXPECT_EQ(platform::ResolvePath(Path("f") + "\\LATER.txt"), Path("f/LATER.txt"));
        // Other folders are looked at as ever.
        EXPECT_EQ(platform::ResolvePath(Path("F") + "/later.txt"), Path("f/later.txt"));
    }
    // With the scope gone the folder itself is searched again and the real spelling is found.
    EXPECT_EQ(platform::ResolvePath(Path("f") + "\\LATER.txt"), Path("f/later.txt"));
}
#endif

TEST_F(UpdateConventionTest, StaleParkFileIsDeletedFirst) {
    // "stale" stands for the remains of an earlier swap. It occupies the name to which "t" has to
    // be moved.
    Write("t", "old");
    Write("t.updaterenamebak", "stale");
    Write("t.update", "new");
    ASSERT_TRUE(ApplyUpdateFile(Path("t.update").c_str(), kTime));
    EXPECT_EQ(Read("t"), "new");
    EXPECT_FALSE(fs::exists(m_dir / "t.updaterenamebak"));
}

TEST_F(UpdateConventionTest, RefusalsAndFailedFinalRename) {
    Write("t", "old");
    Write("t.txt", "x");
    EXPECT_FALSE(ApplyUpdateFile(Path("t.txt").c_str(), kTime));
    EXPECT_EQ(Read("t"), "old");
    EXPECT_FALSE(ApplyUpdateFile(nullptr, kTime));
    // A park file is not something to swap in: nothing changes.
    Write("t.updaterenamebak", "parked");
    EXPECT_FALSE(ApplyUpdateFile(Path("t.updaterenamebak").c_str(), kTime));
    EXPECT_EQ(Read("t.updaterenamebak"), "parked");
    EXPECT_FALSE(fs::exists(m_dir / "t.updater"));

    // The received file is missing: the final rename fails, and T's previous
    // content stays under the park name.
    EXPECT_FALSE(ApplyUpdateFile(Path("t.update").c_str(), kTime));
    EXPECT_FALSE(fs::exists(m_dir / "t"));
    // "old" has replaced "parked": the earlier park file was removed and "t" was moved there
    // before the final rename failed. After such a failure a caller finds no "t", only the parked
    // copy.
    EXPECT_EQ(Read("t.updaterenamebak"), "old");
}

#ifndef _WIN32  // Linux only: a running program's parked file is deleted at once
TEST_F(UpdateConventionTest, ReplacesTheFileOfARunningProgram) {
    const fs::path program = m_dir / "zq_game";
    // A copy is run, so the swap replaces a file in the scratch folder and not the helper that was
    // built.
    fs::copy_file(ZQM_NAMED_OBJECT_HELPER, program);
    // The process id keeps test runs at the same time from sharing one event.
    const std::string eventName = "Global\\zqmtest_running_" + std::to_string(::getpid());
    test::ChildProcess running({program.string(), "hold", "event", eventName});
    // Waiting for this line makes sure the helper is running before its file is replaced.
    ASSERT_EQ(running.ReadLine(), "1");

    Write("zq_game.update", "#!/bin/sh\nexit 0\n");
    ASSERT_TRUE(ApplyUpdateFile(Path("zq_game.update").c_str(), kTime));
    EXPECT_EQ(Read("zq_game"), "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(fs::exists(m_dir / "zq_game.update"));
    // Here the running program keeps its old file open as an unnamed inode, so
    // the park file can be deleted at once (Windows keeps it until a sweep).
    EXPECT_FALSE(fs::exists(m_dir / "zq_game.updaterenamebak"));

    // The running program was not disturbed: it still holds its event.
    platform::NamedEvent probe;
    // Opened, rather than created, means that another process still holds the event.
    EXPECT_EQ(probe.CreateOrOpen(eventName), platform::OpenResult::Opened);
    probe.Close();
    // Standard input has to be closed before Wait, or the helper would go on holding its event.
    running.CloseStdin();
    EXPECT_EQ(running.Wait(), 0);
}
#endif

TEST_F(UpdateConventionTest, SweepTakesLeftoversOfThisFolderOnly) {
    Write("a.updaterenamebak", "");
    Write("B.UPDATERENAMEBAK", "");
    Write("c.update", "");
    Write("D.Update", "");
    Write("keep.txt", "");
    Write("keep.updated", "");
    fs::create_directories(m_dir / "sub");
    Write("sub/e.update", "");
    Write("sub/f.updaterenamebak", "");
    // A folder whose name fits the convention must survive, since the sweep is for files.
    fs::create_directories(m_dir / "folder.update");

    // SweepUpdateLeftovers takes no path and works on the current directory, which belongs to the
    // whole process. It is put back before the checks, so a failing check cannot leave later tests
    // in the scratch folder.
    std::string saved;
    ASSERT_TRUE(platform::CurrentDirectory(saved));
    ASSERT_TRUE(platform::SetCurrentDirectory(m_dir.string()));
    SweepUpdateLeftovers();
    ASSERT_TRUE(platform::SetCurrentDirectory(saved));

    for (const char* gone : {"a.updaterenamebak", "B.UPDATERENAMEBAK", "c.update", "D.Update"}) {
        EXPECT_FALSE(fs::exists(m_dir / gone)) << gone;
    }
    for (const char* kept :
         {"keep.txt", "keep.updated", "sub/e.update", "sub/f.updaterenamebak", "folder.update"}) {
        EXPECT_TRUE(fs::exists(m_dir / kept)) << kept;
    }
}

}  // namespace
