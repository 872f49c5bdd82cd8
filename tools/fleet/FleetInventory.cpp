#include "tools/fleet/FleetInventory.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace zqm {

namespace {

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The words of a line, split at blanks; a quoted part ('...' or "...")
// keeps its blanks and loses its quotes; a word that begins with # or ;
// starts a comment.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] == '#' || line[i] == ';') break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            const char c = line[i++];
            if (c == '"' || c == '\'') {
                while (i < line.size() && line[i] != c) word += line[i++];
                if (i < line.size()) ++i;
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

bool ParsePort(const std::string& text, std::uint16_t* port) {
    if (text.empty() || text.size() > 5) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    *port = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

bool FleetInventory::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the fleet file " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path, error);
}

std::string FleetInventory::Where(int line) const {
    return m_file + ":" + std::to_string(line) + ": ";
}

FleetInventory::Group& FleetInventory::GroupNamed(const std::string& name) {
    for (Group& g : m_groups) {
        if (g.name == name) return g;
    }
    m_groups.push_back({name, {}, {}});
    return m_groups.back();
}

const FleetInventory::Group* FleetInventory::FindGroup(const std::string& name) const {
    for (const Group& g : m_groups) {
        if (g.name == name) return &g;
    }
    return nullptr;
}

bool FleetInventory::AgentLine(const std::vector<std::string>& words, const std::string& group,
                               int line, std::string* error) {
    const std::string& name = words[0];
    auto known = std::find_if(m_agents.begin(), m_agents.end(),
                              [&](const FleetAgent& a) { return a.name == name; });
    FleetAgent agent =
        known != m_agents.end() ? *known : FleetAgent{name, name, kDefaultPort, line};
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos) continue;
        const std::string key = words[i].substr(0, eq);
        const std::string value = words[i].substr(eq + 1);
        if (key == "zqm_host") {
            if (value.empty()) {
                *error = Where(line) + "the agent " + name + " has an empty zqm_host";
                return false;
            }
            agent.host = value;
        } else if (key == "zqm_port") {
            if (!ParsePort(value, &agent.port)) {
                *error = Where(line) + "the agent " + name + " has zqm_port=" + value +
                         ", not a port number (1 to 65535)";
                return false;
            }
        }
    }
    std::size_t index = 0;
    if (known != m_agents.end()) {
        *known = agent;
        index = static_cast<std::size_t>(known - m_agents.begin());
    } else {
        m_agents.push_back(agent);
        index = m_agents.size() - 1;
    }
    Group& g = GroupNamed(group);
    if (std::find(g.agents.begin(), g.agents.end(), index) == g.agents.end())
        g.agents.push_back(index);
    return true;
}

bool FleetInventory::Parse(std::string_view text, const std::string& fileName, std::string* error) {
    m_file = fileName;
    m_agents.clear();
    m_groups.clear();
    enum class Section { Agents, Children, Other } section = Section::Agents;
    std::string group = "ungrouped";
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const std::string_view line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            const std::string_view rest =
                close == std::string_view::npos ? "" : Trim(line.substr(close + 1));
            if (close == std::string_view::npos ||
                (!rest.empty() && rest[0] != '#' && rest[0] != ';')) {
                *error = Where(lineNumber) + "a section head " + std::string(line) +
                         " that does not end with ]";
                return false;
            }
            const std::string head(Trim(line.substr(1, close - 1)));
            const std::size_t colon = head.find(':');
            if (colon == std::string::npos) {
                section = Section::Agents;
                group = head;
                GroupNamed(group);
            } else if (head.compare(colon, std::string::npos, ":children") == 0) {
                section = Section::Children;
                group = head.substr(0, colon);
                GroupNamed(group);
            } else {
                section = Section::Other;  // [GROUP:vars] and the like: Ansible's
            }
            continue;
        }
        if (section == Section::Other) continue;
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0].empty()) continue;
        if (section == Section::Children) {
            GroupNamed(words[0]);
            GroupNamed(group).children.push_back({words[0], lineNumber});
            continue;
        }
        if (!AgentLine(words, group, lineNumber, error)) return false;
    }
    return !FindCycle(error);
}

bool FleetInventory::FindCycle(std::string* error) const {
    // Depth-first over the children; a child already on the path closes a
    // cycle, reported at the line that names it.
    enum Mark { Unseen, OnPath, Done };
    std::vector<Mark> marks(m_groups.size(), Unseen);
    std::vector<std::string> path;
    const auto indexOf = [&](const std::string& name) {
        for (std::size_t i = 0; i < m_groups.size(); ++i) {
            if (m_groups[i].name == name) return i;
        }
        return m_groups.size();
    };
    std::function<bool(std::size_t)> visit = [&](std::size_t g) {
        marks[g] = OnPath;
        path.push_back(m_groups[g].name);
        for (const Group::Child& child : m_groups[g].children) {
            const std::size_t c = indexOf(child.name);
            if (marks[c] == OnPath) {
                std::string cycle;
                const auto from = std::find(path.begin(), path.end(), child.name);
                for (auto it = from; it != path.end(); ++it) cycle += *it + " -> ";
                *error = Where(child.line) + "the children of groups form a cycle: " + cycle +
                         child.name;
                return true;
            }
            if (marks[c] == Unseen && visit(c)) return true;
        }
        path.pop_back();
        marks[g] = Done;
        return false;
    };
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        if (marks[g] == Unseen && visit(g)) return true;
    }
    return false;
}

bool FleetInventory::Select(const std::string& groupOrAgent, std::vector<FleetAgent>* out,
                            std::string* error) const {
    out->clear();
    std::vector<bool> chosen(m_agents.size(), false);
    if (groupOrAgent == "all" && FindGroup("all") == nullptr) {
        chosen.assign(m_agents.size(), true);
    } else if (FindGroup(groupOrAgent) != nullptr) {
        // Children never form a cycle here (Parse refused it); a group met
        // twice is walked once.
        std::vector<std::string> seen;
        std::function<void(const Group&)> take = [&](const Group& g) {
            if (std::find(seen.begin(), seen.end(), g.name) != seen.end()) return;
            seen.push_back(g.name);
            for (std::size_t a : g.agents) chosen[a] = true;
            for (const Group::Child& c : g.children) take(*FindGroup(c.name));
        };
        take(*FindGroup(groupOrAgent));
    } else {
        for (std::size_t i = 0; i < m_agents.size(); ++i) {
            if (m_agents[i].name == groupOrAgent) chosen[i] = true;
        }
        if (std::find(chosen.begin(), chosen.end(), true) == chosen.end()) {
            *error = "the fleet file " + m_file + " has no group or agent named " + groupOrAgent;
            return false;
        }
    }
    for (std::size_t i = 0; i < m_agents.size(); ++i) {
        if (chosen[i]) out->push_back(m_agents[i]);
    }
    if (out->empty()) {
        *error = "the group " + groupOrAgent + " of the fleet file " + m_file + " holds no agent";
        return false;
    }
    return true;
}

}  // namespace zqm
