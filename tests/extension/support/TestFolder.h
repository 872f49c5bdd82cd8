#pragma once
// A unique temporary folder for one test, removed with everything in it when
// the object goes away. Names carry the process id, so parallel test
// processes never share one.
#include <string>

namespace zqm::test {

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes the bytes into the named file, replacing it.
    void Write(const std::string& name, const std::string& bytes) const;
    // Copies a file into the folder under the given name.
    void CopyIn(const std::string& source, const std::string& name) const;
    // The whole content of a file in the folder; empty when it is missing.
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};

}  // namespace zqm::test
