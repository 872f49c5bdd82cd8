#pragma once
// Helpers for tests that run services: a private database folder per test
// (set as ZQM_SCM_ROOT for the test's lifetime) and waiting for a condition.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ServiceManager.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::testing {

// A service database of its own, exported through ZQM_SCM_ROOT.
class ScopedServiceDatabase {
public:
    ScopedServiceDatabase() : m_folder("scm") {
        m_root = m_folder.File("scm");
        setenv("ZQM_SCM_ROOT", m_root.c_str(), 1);
    }
    ~ScopedServiceDatabase() {
        // End every service the test left running, and wait for it.
        platform::ServiceManager manager(m_root);
        std::vector<std::string> names;
        if (manager.Open() == platform::kErrorSuccess &&
            manager.List(&names) == platform::kErrorSuccess) {
            for (const std::string& name : names) {
                platform::ServiceStatus status;
                manager.Stop(name, &status);
            }
            for (const std::string& name : names) {
                for (int i = 0;; ++i) {
                    if (manager.QueryStatus(name, &status_) != platform::kErrorSuccess ||
                        status_.currentState == platform::kServiceStopped) {
                        break;
                    }
                    // A service told to linger in stop pending is not waited for.
                    if (i == 250 && status_.processId != 0) {
                        kill(-static_cast<pid_t>(status_.processId), SIGKILL);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        }
        unsetenv("ZQM_SCM_ROOT");
    }
    const std::string& Root() const { return m_root; }
    const std::string& Folder() const { return m_folder.Text(); }

private:
    test::ScratchFolder m_folder;
    std::string m_root;
    platform::ServiceStatus status_;
};

inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// The current state of a service straight from the manager (0 when unknown).
inline std::uint32_t CurrentState(const std::string& root, const std::string& name) {
    platform::ServiceManager manager(root);
    platform::ServiceStatus status;
    if (manager.Open() != platform::kErrorSuccess ||
        manager.QueryStatus(name, &status) != platform::kErrorSuccess) {
        return 0;
    }
    return status.currentState;
}

// Waits until the service itself has reported the given state (a service
// that has not reported yet shows as running, and a stop sent before it has
// set up its handlers would end it at once).
inline bool WaitReported(const std::string& root, const std::string& name, std::uint32_t state,
                         int timeoutMs = 5000) {
    std::string key = name;
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string file = root + "/services/" + key + "/status";
    return WaitUntil(
        [&] { return std::filesystem::exists(file) && CurrentState(root, name) == state; },
        timeoutMs);
}

// The binary path that runs the test service with the given options.
inline std::string TestServiceCommand(const std::string& program, const std::string& options = "") {
    return "\"" + program + "\"" + (options.empty() ? "" : " " + options);
}

}  // namespace zqm::testing
