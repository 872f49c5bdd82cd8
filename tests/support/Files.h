#pragma once
// Whole-file reads and writes for tests.
#include <filesystem>
#include <string>

namespace zqm::test {

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes the bytes into the file, replacing it; its parent folders are made.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace zqm::test
