// The collection tavrin.zqm: ansible-playbook of its example playbook
// against real ZQM_Agents on this machine (connection local), beside a host
// whose agent cannot be reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ServiceStatusRecord.h"
#include "tests/agent/fleet/FleetMember.h"
#include "tests/agent/transfer/AgentProcess.h"
#include "tests/agent/transfer/TransferFixture.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/support/FreePort.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {
namespace {

// Runs the example playbook as a child process and judges it from two sides: the counts Ansible
// prints per host, and the state the agents and files are really in afterwards. The fixture starts
// three agents and writes an inventory that names them plus one dead host; each test then calls
// Playbook with its own options and reads the output through ReadRecap. Most of the checks come in
// runs of the same playbook, where the first must report a change and the repeat must not, so the
// order of the runs within a test matters.
struct Recap {
    // Ansible never prints a negative count, so a host that is missing from the recap and gets a
    // default entry through operator[] fails a comparison with 0 or 1 instead of passing by
    // accident.
    int ok = -1;
    int changed = -1;
    int failed = -1;
};

// The PLAY RECAP lines: "HOST : ok=2 changed=1 unreachable=0 failed=0 ...".
std::map<std::string, Recap> ReadRecap(const std::string& output) {
    std::map<std::string, Recap> recap;
    // The four groups are host, ok, changed and failed; the unreachable count is matched to get
    // past it but not captured.
    const std::regex line(R"((\S+)\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+))");
    // Task output comes before the recap, so only the text from the last "PLAY RECAP" on is
    // scanned. Without that heading rfind gives npos, min turns it into the output's size, and the
    // result is an empty map rather than an exception from substr.
    std::istringstream in(output.substr(std::min(output.size(), output.rfind("PLAY RECAP"))));
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            recap[m[1]] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }
    return recap;
}

class FleetAnsibleTest : public ::testing::Test {
protected:
    // Builds the world the tests share: w1-a and w1-b in world1, w2-a and w2-dead in world2. A
    // skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // all three members being there.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/ansible-playbook"))
            GTEST_SKIP() << "ansible-playbook is not installed (./zqm setup installs it)";
        std::string inventory = "[world1]\n";
        for (std::size_t i = 0; i < 3; ++i) {
            m_members[i] = std::make_unique<FleetMember>();
            ASSERT_TRUE(m_members[i]->Start("127.0.0.1", "k|upd|Pack\n"));
            // The section head has to be written before the third host's line, because an INI host
            // belongs to the last section opened above it.
            if (i == 2) inventory += "[world2]\n";
            inventory += Line(m_names[i], "127.0.0.1", m_members[i]->Port());
        }
        // No agent is started for this port, so connecting to it fails while the host itself still
        // counts as reachable.
        inventory += Line("w2-dead", "127.0.0.1", FreePort());
        inventory += "[all:vars]\nansible_python_interpreter=/usr/bin/python3\n";
        WriteFile(m_folder.File("hosts.ini"), inventory);
        // Playbook points HOME and the temporary folders of Ansible at these two.
        std::filesystem::create_directories(m_folder.File("home"));
        std::filesystem::create_directories(m_folder.File("tmp"));
    }

    // Runs the playbook with the fixed arguments first and the caller's after them. The inventory
    // is named by a relative path, so the run has to start in the scratch folder, where SetUp
    // wrote hosts.ini.
    ProcessResult Playbook(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"/usr/bin/ansible-playbook",
                                         "-i",
                                         "hosts.ini",
                                         ZQM_ANSIBLE_DIR
                                         "/ansible_collections/tavrin/zqm/playbooks/world.yml",
                                         "-e",
                                         std::string("zqm_manager=") + ZQM_MANAGER};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // Ansible's own files stay in the scratch folder.
        const std::string home = m_folder.File("home");
        const std::string tmp = m_folder.File("tmp");
        return RunProcess(
            argv,
            {"ANSIBLE_COLLECTIONS_PATH=" ZQM_ANSIBLE_DIR, "ANSIBLE_HOME=" + home, "HOME=" + home,
             "ANSIBLE_LOCAL_TEMP=" + tmp, "ANSIBLE_REMOTE_TEMP=" + tmp, "TMPDIR=" + tmp,
             "ANSIBLE_NOCOLOR=1", "ANSIBLE_HOST_KEY_CHECKING=0", "ANSIBLE_RETRY_FILES_ENABLED=0"},
            m_folder.Text(), 240000);
    }
    // The states stand in the order of m_members, so one comparison with a vector of three covers
    // every agent.
    std::vector<std::uint32_t> States() const {
        std::vector<std::uint32_t> states;
        for (const auto& m : m_members) states.push_back(m->GameServerState());
        return states;
    }
    // Every reachable host ran its tasks (ok of them, changed or not); the
    // unreachable one failed alone.
    void ExpectRecap(const ProcessResult& r, bool changes, int ok = 2) {
        const std::map<std::string, Recap> recap = ReadRecap(r.out);
        for (const char* name : m_names) {
            // This must be an ASSERT: at() below throws for a host that is not in the map. It
            // leaves only this helper, and the calling test goes on.
            ASSERT_EQ(recap.count(name), 1u) << name << "\n" << r.out;
            EXPECT_EQ(recap.at(name).failed, 0) << name << "\n" << r.out;
            EXPECT_EQ(recap.at(name).ok, ok) << name << "\n" << r.out;
            // Ansible counts a changed task among the ok ones too, so ok=2 changed=1 means two
            // tasks succeeded and one of them changed something.
            EXPECT_EQ(recap.at(name).changed, changes ? 1 : 0) << name << "\n" << r.out;
        }
        ASSERT_EQ(recap.count("w2-dead"), 1u) << r.out;
        // The host counts as failed, not unreachable, because with a local connection Ansible
        // itself gets through and it is the task that cannot reach the agent.
        EXPECT_EQ(recap.at("w2-dead").failed, 1) << r.out;
        EXPECT_NE(r.out.find("cannot connect to 127.0.0.1:"), std::string::npos) << r.out;
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;  // some host failed
    }

    const char* m_names[3] = {"w1-a", "w1-b", "w2-a"};
    std::unique_ptr<FleetMember> m_members[3];
    ScratchFolder m_folder{"fleet-ansible"};
};

TEST_F(FleetAnsibleTest, TheExamplePlaybookChangesOnceAndCheckModeChangesNothing) {
    const std::vector<std::uint32_t> stopped(3, platform::kServiceStopped);
    const std::vector<std::uint32_t> running(3, platform::kServiceRunning);

    // Check mode has to go first, while the servers are still stopped: it must announce the change
    // and yet leave every state as it was. After a real run there would be nothing left to
    // announce.
    const ProcessResult check = Playbook({"--check"});
    ExpectRecap(check, true);
    EXPECT_EQ(States(), stopped);

    const ProcessResult first = Playbook();
    ExpectRecap(first, true);
    EXPECT_EQ(States(), running);

    const ProcessResult second = Playbook();
    ExpectRecap(second, false);
    EXPECT_EQ(States(), running);
}

// The hosts' update runs all serve from this controller at port 40901: they
// take their turns, and a second run finds nothing to fetch.
TEST_F(FleetAnsibleTest, UpdateRunsOfEveryHostTakeTurnsOnTheController) {
    WriteFile(m_folder.File("mgr/pack/a.txt"), "a");
    WriteFile(m_folder.File("mgr/pack/sub/b.txt"), "b");
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_folder.File("mgr/pack")))
        SetAge(e.path().string(), 60);
    WriteFile(m_folder.File("mgr/shares.ini"), "Pack|pack\n");
    // An address of this test's own for the file servers at port 40901.
    const std::string shares = "share_file=" + m_folder.File("mgr/shares.ini");
    const std::string bind = "zqm_bind=127.3." + std::to_string(::getpid() % 250 + 1) + ".8";
    const std::vector<std::string> update = {"-v", "--tags", "update", "-e", shares, "-e", bind};
    ASSERT_TRUE(WaitForNoUpdateRun());
    const ProcessResult first = Playbook(update);
    // The tag leaves a single task per host, hence ok=1 in place of the default 2.
    ExpectRecap(first, true, 1);
    // The two files are a.txt and sub/b.txt. The task's result is in the output only because of
    // -v.
    EXPECT_NE(first.out.find("\"fetched\": 2,"), std::string::npos) << first.out;
    for (const auto& m : m_members) EXPECT_EQ(ReadFile(m->File("upd/sub/b.txt")), "b");

    ASSERT_TRUE(WaitForNoUpdateRun());
    const ProcessResult second = Playbook(update);
    ExpectRecap(second, false, 1);
}

// The patch task runs on the host itself: a package is applied once, and a
// package the patcher cannot open fails the task.
TEST_F(FleetAnsibleTest, PatchAppliesAPackageOnceAndFailsABrokenOne) {
    const std::string server = m_folder.File("server");
    WriteFile(server + "/Config/ZQMServer_Patch_PatchInfo_Config.ini",
              "[PATCH_COPY_FILE_LIST]\n<file_target_path> bin\n<file_src> *.dll\n");
    ZipEntry dll;
    dll.name = "a.dll";
    dll.data = "a";
    dll.dosDateTime = 0x50216000;
    ASSERT_TRUE(WriteZip(m_folder.File("p.zip"), {dll}));
    WriteFile(m_folder.File("broken.zip"), "not a zip");
    // Limiting the play to w1-a keeps w2-dead out, so a good run exits with 0 here, not with the 2
    // that ExpectRecap wants. The packages are passed as JSON because the key=value form of -e
    // could only give a string, not a list.
    const auto patch = [&](const std::string& package) {
        return Playbook({"-v", "-l", "w1-a", "--tags", "patch", "-e", "server_folder=" + server,
                         "-e", "{\"packages\": [\"" + package + "\"]}", "-e",
                         std::string("zqm_patcher=") + ZQM_PATCHER_PROGRAM});
    };
    const ProcessResult first = patch(m_folder.File("p.zip"));
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(ReadRecap(first.out)["w1-a"].changed, 1) << first.out;
    EXPECT_NE(first.out.find("<result = patch success all>"), std::string::npos) << first.out;
    EXPECT_EQ(ReadFile(server + "/bin/a.dll"), "a");

    // The same package again must succeed without counting as a change.
    const ProcessResult again = patch(m_folder.File("p.zip"));
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(ReadRecap(again.out)["w1-a"].changed, 0) << again.out;

    const ProcessResult broken = patch(m_folder.File("broken.zip"));
    EXPECT_EQ(broken.exitCode, 2) << broken.out;
    EXPECT_EQ(ReadRecap(broken.out)["w1-a"].failed, 1) << broken.out;
    EXPECT_NE(broken.out.find("the patcher failed in " + server), std::string::npos) << broken.out;
}

}  // namespace
}  // namespace zqm::test
