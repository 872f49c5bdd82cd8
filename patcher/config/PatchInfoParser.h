#pragma once
// PatchInfoParser: the line grammar of the patch-info configuration. One
// parser reads one file or buffer; it remembers the current section and the
// open group between lines and only ever adds to the configuration.
//
//   [PATCH_COPY_FILE_LIST]     <file_target_path> folder   <file_src> patterns
//   [PATCH_SQL_DATA_LIST]      <sql_target_db> database    <sql_src> patterns
//   [PATCH_SQL_SCHEMA_LIST]    <sql_target_db> database    <sql_src> patterns
//
// Headers and tags are case-insensitive prefixes at the first character that
// is not a space or tab; lines starting with "//" or "--" are comments.
//
// Threads: the patcher's one thread only.
// Owns: nothing; adds to the configuration it was given.
#include <cstddef>
#include <string>
#include <string_view>

#include "patcher/config/PatchInfoConfig.h"

namespace zqm {

class PatchInfoParser {
public:
    // Longest line, line end included; longer lines are taken in pieces.
    static constexpr std::size_t kMaxLine = 8191;

    explicit PatchInfoParser(PatchInfoConfig& config) : m_config(config) {}

    // One line (or piece of a line), with or without its line end; the
    // line ends at its first zero byte.
    void ParseLine(std::string_view line);

    // The value of a tag line: the text after the tag with leading spaces,
    // "=", CR, LF and tabs skipped, cut to 1023 characters, then trailing
    // "/", "\", spaces, CR, LF and tabs removed (never the first character).
    static std::string TagValue(std::string_view afterTag);

private:
    enum class Section { None, CopyFiles, SqlData, SqlSchema };

    PatchInfoConfig& m_config;
    Section m_section = Section::None;
    int m_group = -1;  // index of the open group's target path or database
};

// Applies the grammar to a buffer: it ends at its first zero byte and is
// split after every line feed, in pieces of at most 8191 bytes.
void ParsePatchInfoText(PatchInfoConfig& config, std::string_view text);
// The same on the process's configuration.
void ParsePatchInfoText(std::string_view text);

// Reads "%s/%s" (base folder, relative path) line by line (pieces of at
// most 8191 bytes) into the configuration; false only when the file cannot
// be opened, leaving the tables as they were.
bool LoadPatchInfoConfig(PatchInfoConfig& config, const char* relativePath);
bool LoadPatchInfoConfig(const char* relativePath);

// Empties the process's configuration (not its database table).
void ResetPatchInfoConfig();

}  // namespace zqm
