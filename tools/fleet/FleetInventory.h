#pragma once
// FleetInventory: the agents of a fleet file, an inventory in Ansible's INI
// form of which the kit reads a subset, so that one file serves both
// zqm-manager and Ansible:
//   [GROUP]            the agent lines below belong to GROUP
//   NAME key=value...  one agent; zqm_host (default: NAME) and zqm_port
//                      (default 40900) say where its agent listens; other
//                      keys are Ansible's
//   [GROUP:children]   the lines below name groups whose agents GROUP holds
//   # or ; at the start of a line or of a word: a comment
// Every other section ([GROUP:vars] and the like) and every other form is
// left to Ansible and skipped here. Agent lines before any section belong to
// "ungrouped"; "all" holds every agent. An agent named on several lines is
// one agent whose later keys win. A group that is named as a child and never
// given lines is empty, as in Ansible.
// Errors name the file and the line: a section head without its "]", a port
// that is not 1 to 65535, an empty zqm_host, and a cycle of children.
//
// Threads: one thread at a time. Owns: what it read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqm {

struct FleetAgent {
    std::string name;
    std::string host;
    std::uint16_t port = 40900;
    int line = 0;  // where it was first named
};

class FleetInventory {
public:
    static constexpr std::uint16_t kDefaultPort = 40900;

    // Reads the file; false with "FILE:LINE: reason" (or why it cannot be
    // read) in *error.
    bool Load(const std::string& path, std::string* error);
    // The same for a text; fileName is used in the errors.
    bool Parse(std::string_view text, const std::string& fileName, std::string* error);

    // Every agent, in the order the file first names them.
    const std::vector<FleetAgent>& Agents() const { return m_agents; }
    // The agents of a group (its children's with it), or the one agent of
    // that name, in file order; false with a reason when there is neither or
    // the group holds no agent.
    bool Select(const std::string& groupOrAgent, std::vector<FleetAgent>* out,
                std::string* error) const;

private:
    struct Group {
        std::string name;
        std::vector<std::size_t> agents;  // indexes into m_agents
        struct Child {
            std::string name;
            int line;
        };
        std::vector<Child> children;
    };

    Group& GroupNamed(const std::string& name);
    const Group* FindGroup(const std::string& name) const;
    bool AgentLine(const std::vector<std::string>& words, const std::string& group, int line,
                   std::string* error);
    bool FindCycle(std::string* error) const;
    std::string Where(int line) const;

    std::string m_file;
    std::vector<FleetAgent> m_agents;
    std::vector<Group> m_groups;
};

}  // namespace zqm
