// The collection tavrin.zqm: ansible-playbook of its example playbook
// against real ZQM_Agents on this machine (connection local), beside a host
// whose agent cannot be reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ServiceStatusRecord.h"
#include "tests/agent/fleet/FleetMember.h"
#include "tests/support/FreePort.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {
namespace {

struct Recap {
    int ok = -1;
    int changed = -1;
    int failed = -1;
};

// The PLAY RECAP lines: "HOST : ok=2 changed=1 unreachable=0 failed=0 ...".
std::map<std::string, Recap> ReadRecap(const std::string& output) {
    std::map<std::string, Recap> recap;
    const std::regex line(R"((\S+)\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+))");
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
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/ansible-playbook"))
            GTEST_SKIP() << "ansible-playbook is not installed (./zqm setup installs it)";
        std::string inventory = "[world1]\n";
        for (std::size_t i = 0; i < 3; ++i) {
            m_members[i] = std::make_unique<FleetMember>();
            ASSERT_TRUE(m_members[i]->Start("127.0.0.1"));
            if (i == 2) inventory += "[world2]\n";
            inventory += Line(m_names[i], "127.0.0.1", m_members[i]->Port());
        }
        inventory += Line("w2-dead", "127.0.0.1", FreePort());
        inventory += "[all:vars]\nansible_python_interpreter=/usr/bin/python3\n";
        WriteFile(m_folder.File("hosts.ini"), inventory);
        std::filesystem::create_directories(m_folder.File("home"));
        std::filesystem::create_directories(m_folder.File("tmp"));
    }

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
    std::vector<std::uint32_t> States() const {
        std::vector<std::uint32_t> states;
        for (const auto& m : m_members) states.push_back(m->GameServerState());
        return states;
    }
    // Every reachable host as expected; the unreachable one failed alone.
    void ExpectRecap(const ProcessResult& r, bool changes) {
        const std::map<std::string, Recap> recap = ReadRecap(r.out);
        for (const char* name : m_names) {
            ASSERT_EQ(recap.count(name), 1u) << name << "\n" << r.out;
            EXPECT_EQ(recap.at(name).failed, 0) << name << "\n" << r.out;
            EXPECT_EQ(recap.at(name).ok, 2) << name << "\n" << r.out;
            EXPECT_EQ(recap.at(name).changed, changes ? 1 : 0) << name << "\n" << r.out;
        }
        ASSERT_EQ(recap.count("w2-dead"), 1u) << r.out;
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

}  // namespace
}  // namespace zqm::test
