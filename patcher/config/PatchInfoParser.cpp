#include "patcher/config/PatchInfoParser.h"

#include <algorithm>
#include <cstdio>

#include "common/text/AsciiCase.h"
#include "patcher/base/BaseFolder.h"
#include "patcher/config/Wildcard.h"
#include "platform/Path.h"

namespace zqm {

namespace {

constexpr std::string_view kCopyHeader = "[PATCH_COPY_FILE_LIST]";
constexpr std::string_view kDataHeader = "[PATCH_SQL_DATA_LIST]";
constexpr std::string_view kSchemaHeader = "[PATCH_SQL_SCHEMA_LIST]";
constexpr std::string_view kTargetPathTag = "<file_target_path>";
constexpr std::string_view kFileSourceTag = "<file_src>";
constexpr std::string_view kTargetDbTag = "<sql_target_db>";
constexpr std::string_view kSqlSourceTag = "<sql_src>";

bool IsLeadingValueJunk(char c) {
    return c == ' ' || c == '=' || c == '\r' || c == '\n' || c == '\t';
}

bool IsTrailingValueJunk(char c) {
    return c == '/' || c == '\\' || c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

}  // namespace

std::string PatchInfoParser::TagValue(std::string_view afterTag) {
    std::size_t start = 0;
    while (start < afterTag.size() && IsLeadingValueJunk(afterTag[start])) ++start;
    std::string_view value = afterTag.substr(start, PatchInfoConfig::kMaxValue);
    while (value.size() > 1 && IsTrailingValueJunk(value.back())) value.remove_suffix(1);
    return std::string(value);
}

void PatchInfoParser::ParseLine(std::string_view line) {
    const std::size_t nul = line.find('\0');
    if (nul != std::string_view::npos) line = line.substr(0, nul);
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    const std::string_view cursor = line.substr(start);

    if (cursor.starts_with("//") || cursor.starts_with("--")) return;
    if (StartsWithIgnoreAsciiCase(cursor, kCopyHeader)) {
        m_section = Section::CopyFiles;
        m_group = -1;
        return;
    }
    if (StartsWithIgnoreAsciiCase(cursor, kDataHeader)) {
        m_section = Section::SqlData;
        m_group = -1;
        return;
    }
    if (StartsWithIgnoreAsciiCase(cursor, kSchemaHeader)) {
        m_section = Section::SqlSchema;
        m_group = -1;
        return;
    }
    if (m_section == Section::None) return;

    const bool copySection = m_section == Section::CopyFiles;
    const std::string_view groupTag = copySection ? kTargetPathTag : kTargetDbTag;
    const std::string_view sourceTag = copySection ? kFileSourceTag : kSqlSourceTag;

    if (StartsWithIgnoreAsciiCase(cursor, groupTag)) {
        const std::string value = TagValue(cursor.substr(groupTag.size()));
        if (value.empty()) return;  // an empty value leaves the open group open
        m_group = copySection ? m_config.OpenTargetPath(value) : m_config.OpenDatabaseName(value);
        return;
    }
    if (StartsWithIgnoreAsciiCase(cursor, sourceTag)) {
        const std::string value = TagValue(cursor.substr(sourceTag.size()));
        if (value.empty() || m_group < 0) return;
        switch (m_section) {
            case Section::CopyFiles:
                m_config.AddFileSource(value, m_group);
                break;
            case Section::SqlData:
                m_config.AddSqlDataSource(value, m_group);
                break;
            case Section::SqlSchema:
                m_config.AddSqlSchemaSource(value, m_group);
                break;
            case Section::None:
                break;
        }
    }
}

void ParsePatchInfoText(PatchInfoConfig& config, std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    PatchInfoParser parser(config);
    while (!text.empty()) {
        // A line of 9000 bytes becomes pieces of 8191 and 809, and the second is parsed as a line
        // of its own, so it counts only if it starts with a header or tag. The length is at least
        // 1 here, which guarantees that the loop ends.
        std::size_t length = std::min(text.size(), PatchInfoParser::kMaxLine);
        const std::size_t lineFeed = text.substr(0, length).find('\n');
        if (lineFeed != std::string_view::npos) length = lineFeed + 1;
        parser.ParseLine(text.substr(0, length));
        text.remove_prefix(length);
    }
}

void ParsePatchInfoText(std::string_view text) { ParsePatchInfoText(ThePatchInfoConfig(), text); }

bool LoadPatchInfoConfig(PatchInfoConfig& config, const char* relativePath) {
    const std::string path = BasePath(relativePath != nullptr ? relativePath : "");
    std::FILE* file = std::fopen(platform::ResolvePath(path).c_str(), "r");
    if (file == nullptr) return false;
    PatchInfoParser parser(config);
    // One byte more than the longest line leaves room for the terminator of fgets, so files are
    // split at the same length as buffers.
    char line[PatchInfoParser::kMaxLine + 1];
    while (std::fgets(line, sizeof line, file) != nullptr) parser.ParseLine(line);
    std::fclose(file);
    return true;
}

bool LoadPatchInfoConfig(const char* relativePath) {
    return LoadPatchInfoConfig(ThePatchInfoConfig(), relativePath);
}

void ResetPatchInfoConfig() { ThePatchInfoConfig().Reset(); }

}  // namespace zqm
