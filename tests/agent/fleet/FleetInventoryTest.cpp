// The fleet file: the subset of Ansible's INI inventory that zqm-manager
// reads, its errors and the selection of a group or an agent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tools/fleet/FleetInventory.h"

namespace zqm {
namespace {

// Feeds small inventories to FleetInventory and checks the agents it lists, the ones Select picks,
// and the exact wording of its errors. Parse takes the text and the name to use in messages, while
// Load takes a path; Select works on what was parsed before it. This text is shared by the first
// two tests and its line numbers count: adding a line above w2-game changes the line expected of
// that agent.
const char* const kWorlds =
    "# two worlds\n"
    "; and a comment of the other kind\n"
    "lonely zqm_port=41010\n"
    "[world1]\n"
    "w1-login zqm_host=127.0.0.1 zqm_port=41000\n"
    "w1-game  zqm_host=\"10.0.0.2\" zqm_port=41001 ansible_user=ops  # inline comment\n"
    "[world2]\n"
    "  w2-game\tzqm_host=10.0.0.3 ; its default port\n"
    "[world2:vars]\n"
    "zqm_port=1\n"
    "[worlds:children]\n"
    "world1\n"
    "world2\n"
    "[everything:children]\n"
    "worlds\n"
    "world1\n";

// Keeps the order of the agents, so the comparisons below check the order as well as the members.
std::vector<std::string> Names(const std::vector<FleetAgent>& agents) {
    std::vector<std::string> names;
    for (const FleetAgent& a : agents) names.push_back(a.name);
    return names;
}

TEST(FleetInventoryTest, ReadsAgentsWithTheirDefaultsAndSkipsWhatIsAnsibles) {
    FleetInventory inventory;
    std::string error;
    ASSERT_TRUE(inventory.Parse(kWorlds, "hosts.ini", &error)) << error;
    const std::vector<FleetAgent>& agents = inventory.Agents();
    // An ASSERT, since the checks after it index into the list.
    ASSERT_EQ(Names(agents),
              (std::vector<std::string>{"lonely", "w1-login", "w1-game", "w2-game"}));
    EXPECT_EQ(agents[0].host, "lonely");  // zqm_host defaults to the name
    EXPECT_EQ(agents[0].port, 41010);
    EXPECT_EQ(agents[2].host, "10.0.0.2");  // quotes dropped
    EXPECT_EQ(agents[2].port, 41001);
    EXPECT_EQ(agents[3].host, "10.0.0.3");
    EXPECT_EQ(agents[3].port, 40900);  // [world2:vars] is left to Ansible
    EXPECT_EQ(agents[3].line, 8);
}

TEST(FleetInventoryTest, SelectsGroupsWithTheirChildrenOrOneAgent) {
    FleetInventory inventory;
    std::string error;
    ASSERT_TRUE(inventory.Parse(kWorlds, "hosts.ini", &error)) << error;
    const struct {
        const char* select;
        std::vector<std::string> names;
    } cases[] = {
        {"world1", {"w1-login", "w1-game"}},
        {"worlds", {"w1-login", "w1-game", "w2-game"}},
        {"everything", {"w1-login", "w1-game", "w2-game"}},  // world1 twice: once
        {"ungrouped", {"lonely"}},
        {"all", {"lonely", "w1-login", "w1-game", "w2-game"}},
        {"w2-game", {"w2-game"}},
    };
    // The groups nest: everything holds worlds, which holds world1 and world2, so its agents are
    // found two levels down.
    for (const auto& c : cases) {
        std::vector<FleetAgent> agents;
        EXPECT_TRUE(inventory.Select(c.select, &agents, &error)) << c.select << ": " << error;
        EXPECT_EQ(Names(agents), c.names) << c.select;
    }
    std::vector<FleetAgent> agents;
    EXPECT_FALSE(inventory.Select("world3", &agents, &error));
    EXPECT_EQ(error, "the fleet file hosts.ini has no group or agent named world3");
}

// The two lines of x add up: the port comes from the one under [a] and the host from the one under
// [b]. The name empty has no section of its own, which Parse accepts; only selecting the group c
// above it fails.
TEST(FleetInventoryTest, AnAgentNamedTwiceIsOneAgentInBothGroups) {
    FleetInventory inventory;
    std::string error;
    ASSERT_TRUE(inventory.Parse("[a]\nx zqm_port=41000\n[b]\nx zqm_host=h2\n[c:children]\nempty\n",
                                "f", &error))
        << error;
    ASSERT_EQ(inventory.Agents().size(), 1u);
    EXPECT_EQ(inventory.Agents()[0].host, "h2");
    EXPECT_EQ(inventory.Agents()[0].port, 41000);
    std::vector<FleetAgent> agents;
    EXPECT_TRUE(inventory.Select("b", &agents, &error));
    EXPECT_FALSE(inventory.Select("c", &agents, &error));  // a child that names no agent
    EXPECT_EQ(error, "the group c of the fleet file f holds no agent");
}

TEST(FleetInventoryTest, ErrorsNameTheFileAndTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[a]\nx zqm_port=0\n",
         "fleet.ini:2: the agent x has zqm_port=0, not a port number (1 to "
         "65535)"},
        {"[a]\nx zqm_port=65536\n",
         "fleet.ini:2: the agent x has zqm_port=65536, not a port "
         "number (1 to 65535)"},
        {"[a]\nx zqm_port=4o900\n",
         "fleet.ini:2: the agent x has zqm_port=4o900, not a port "
         "number (1 to 65535)"},
        {"\n\n[a\nx\n", "fleet.ini:3: a section head [a that does not end with ]"},
        {"[a]\nx zqm_host=\n", "fleet.ini:2: the agent x has an empty zqm_host"},
        {"[a:children]\nb\n[b:children]\nc\n[c:children]\na\n",
         "fleet.ini:6: the children of groups form a cycle: a -> b -> c -> a"},
        {"[a]\nx\n[a:children]\na\n", "fleet.ini:4: the children of groups form a cycle: a -> a"},
    };
    // Each case gets a fresh inventory, so nothing a refused text left behind can affect the next
    // one.
    for (const auto& c : cases) {
        FleetInventory inventory;
        std::string error;
        EXPECT_FALSE(inventory.Parse(c.text, "fleet.ini", &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(FleetInventoryTest, LoadsAFileAndSaysWhenItCannot) {
    test::ScratchFolder folder("fleet");
    const std::string path = folder.File("hosts.ini");
    // The lines end in CRLF, and the carriage return must not become part of the port's value or
    // of the section head.
    test::WriteFile(path, "[w]\r\na zqm_port=41000\r\n");
    FleetInventory inventory;
    std::string error;
    ASSERT_TRUE(inventory.Load(path, &error)) << error;
    ASSERT_EQ(inventory.Agents().size(), 1u);
    EXPECT_EQ(inventory.Agents()[0].port, 41000);
    // The message carries the full path as it was given to Load.
    EXPECT_FALSE(inventory.Load(folder.File("none.ini"), &error));
    EXPECT_EQ(error, "cannot read the fleet file " + folder.File("none.ini"));
}

}  // namespace
}  // namespace zqm
