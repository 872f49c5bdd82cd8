/*
 * Gives each SQL step test an empty configuration, table and error count, the means to build
 * input, and a way to read back what was logged. SetUp attaches the fixture's own pane, so log
 * lines gather in memory, where the query methods compare them as whole lines or by their start. A
 * test normally calls Configure and MakePackage, runs its step, then looks at the pane. The
 * configuration, table and log are shared by the process, which is why they are reset on both
 * sides of a test.
 */
#include "tests/patcher/sql/SqlStepFixture.h"

#include <cstdlib>
#include <filesystem>

#include "patcher/config/PatchInfoParser.h"
#include "patcher/db/DatabaseTable.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/support/Files.h"

namespace zqm::test {

void SqlStepFixture::SetUp() {
    ResetPatchInfoConfig();
    TheDatabaseTable().Clear();
    SetPatchErrorCount(0);
    AttachPatchLogPane(&m_pane);
}

void SqlStepFixture::TearDown() {
    // The pane is a member of this fixture, so it is detached before the fixture is destroyed.
    AttachPatchLogPane(nullptr);
    ResetPatchInfoConfig();
    TheDatabaseTable().Clear();
}

std::string SqlStepFixture::MakePackage(
    const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ZipEntry> entries;
    for (const auto& [file, bytes] : files) {
        ZipEntry entry;
        entry.name = file;
        entry.data = bytes;
        entries.push_back(std::move(entry));
    }
    const std::string package = (m_dir / (name + ".zip")).string();
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
    // after a failed zip the path is still returned.
    EXPECT_TRUE(WriteZip(package, entries)) << package;
    return package;
}

void SqlStepFixture::Configure(const std::string& text) {
    ResetPatchInfoConfig();
    ParsePatchInfoText(text);
}

std::vector<std::string> SqlStepFixture::LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start, so a prefix found further along a line
    // does not count; an empty prefix selects every line.
    for (const std::string& line : m_pane.lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

bool SqlStepFixture::HasLine(const std::string& line) const {
    for (const std::string& l : m_pane.lines)
        if (l == line) return true;
    return false;
}

std::string SqlStepFixture::Pane() const {
    std::string text;
    for (const std::string& line : m_pane.lines) text += line + "\n";
    return text;
}

std::string Utf16(const std::string& utf8, bool mark) {
    std::string out = mark ? std::string("\xFF\xFE") : std::string();
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        int extra = 0;
        if (c >= 0xF0)
            code = c & 0x07, extra = 3;
        else if (c >= 0xE0)
            code = c & 0x0F, extra = 2;
        else if (c >= 0xC0)
            code = c & 0x1F, extra = 1;
        // Each continuation byte adds six bits, so the input must hold complete sequences. For E2
        // 82 AC the lead gives 2, then 0x82, then 0x20AC, written low byte first as AC 20.
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        auto put = [&](unsigned unit) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        };
        // Code points above 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // gives D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

}  // namespace zqm::test
