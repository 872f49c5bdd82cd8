#pragma once
// A fresh folder for one test under the system's temporary folder, named
// "zqm-TAG-PID-XXXXXX" so that parallel test processes never share one, and
// removed with everything in it when the object goes.
#include <filesystem>
#include <string>

namespace zqm::test {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag = "test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder's path as text, for the places that build paths by hand.
    const std::string& Text() const { return m_text; }
    // A path inside the folder, as text.
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
    std::string m_text;
};

}  // namespace zqm::test
