/*
 * Keeps one mkdtemp folder for the life of the object; the file methods reach into it through
 * File, and the destructor removes it.
 */
#include "tests/extension/support/TestFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zqm::test {

TestFolder::TestFolder() {
    std::string pattern = "/tmp/zqm-ext-" + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real path only after
    // this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TestFolder::~TestFolder() {
    // With an error code remove_all reports failures without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TestFolder::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

void TestFolder::CopyIn(const std::string& source, const std::string& name) const {
    std::filesystem::copy_file(source, File(name), std::filesystem::copy_options::overwrite_existing);
}

std::string TestFolder::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace zqm::test
