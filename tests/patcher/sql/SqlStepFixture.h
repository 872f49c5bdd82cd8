#pragma once
// Shared set-up of the SQL step tests: a temporary folder, real zip packages
// made with the zip program, the patch-info configuration from its own text,
// a fresh database table and a pane that collects the log lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "patcher/log/PatchLog.h"
#include "tests/patcher/db/OdbcTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {

class MemoryPane : public PatchLogPane {
public:
    void AppendLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

class SqlStepFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the files (name, bytes) and zips them into "<name>.zip"; returns
    // the package path.
    std::string MakePackage(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& files);
    // Empties and refills the process's patch-info configuration.
    void Configure(const std::string& text);
    // The pane lines that start with the text.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
    bool HasLine(const std::string& line) const;
    std::string Pane() const;

    ScratchFolder m_dir{"sqlstep"};
    MemoryPane m_pane;
};

// UTF-16 little-endian bytes of an ASCII or UTF-8 text, with or without the
// byte-order mark.
std::string Utf16(const std::string& utf8, bool mark);

}  // namespace zqm::test
