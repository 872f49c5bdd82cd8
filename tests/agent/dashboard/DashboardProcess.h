#pragma once
// zqm-manager serve-ui as the dashboard tests run it: on a free port of
// loopback, with the fleet file of a folder, and the address and token it
// printed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zqm::test {

class DashboardProcess {
public:
    // Starts serve-ui in folder with its fleet.ini and reads the printed
    // address; false when it printed none.
    bool Start(const std::string& folder, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {ZQM_MANAGER, "serve-ui",    "--fleet",   "fleet.ini",
                                         "--listen",  "127.0.0.1:0", "--timeout", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildOptions options;
        options.folder = folder;
        m_process = std::make_unique<ChildProcess>(args, options);
        m_url = m_process->ReadLine(20000);
        const std::string head = "http://127.0.0.1:";
        const std::size_t mark = m_url.find("/#token=");
        if (m_url.rfind(head, 0) != 0 || mark == std::string::npos) return false;
        m_port = std::stoi(m_url.substr(head.size(), mark - head.size()));
        m_token = m_url.substr(mark + 8);
        return m_port > 0 && m_token.size() == 64;
    }
    // An orderly end on SIGTERM: its exit status.
    int Stop() { return m_process != nullptr ? m_process->Stop(20000) : -1; }

    int Pid() const { return m_process != nullptr ? m_process->Pid() : -1; }
    const std::string& Url() const { return m_url; }  // with #token=
    int Port() const { return m_port; }
    const std::string& Token() const { return m_token; }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    std::unique_ptr<ChildProcess> m_process;
    std::string m_url;
    std::string m_token;
    int m_port = 0;
};

// The entry of the agent named name in a /api/fleet answer or an event ("" when
// there is none).
inline std::string EntryOf(const std::string& json, const std::string& name) {
    const std::size_t start = json.find("{\"name\":\"" + name + "\",\"address\"");
    if (start == std::string::npos) return "";
    const std::size_t end = json.find("]}", start);
    return end == std::string::npos ? "" : json.substr(start, end + 2 - start);
}

}  // namespace zqm::test
