/*
 * Gives a test an empty folder under the system's temporary folder, and reads and writes whole
 * files. The folder's name comes from the running test, so an AgentTestDir must be created inside
 * one. A second object in the same test would get the same path and empty the first one's folder.
 */
#pragma once
// A unique scratch folder for one test (pid and test name in its path),
// removed afterwards; and small file helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zqm::test {

class AgentTestDir {
public:
    AgentTestDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            // Names of parameterized tests contain '/', which would otherwise create nested
            // folders.
            if (c == '/') c = '_';
        }
        m_path = std::filesystem::temp_directory_path() /
                 ("zqm_agent_" + std::to_string(::getpid()) + "_" + name);
        // A run that ended early may have left this folder behind, and process ids are reused.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~AgentTestDir() {
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal, as a destructor must
        // not.
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    AgentTestDir(const AgentTestDir&) = delete;
    AgentTestDir& operator=(const AgentTestDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    // Missing parent folders are created, so a test can write "Config/x.ini" without preparing
    // anything.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    // A missing file reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace zqm::test
