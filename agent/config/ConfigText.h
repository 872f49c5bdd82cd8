#pragma once
// Reading and writing the agent's line files under "Config": the line reader,
// the field splitter shared by the "|" files and the fixed-size text fields.
//
// Line files are plain 8-bit text; LF and CR LF line ends are both accepted
// (a CR is one of the field separators, so it never reaches a field).
// A line keeps at most kMaxLineChars characters; the rest of a longer line is
// skipped up to its line end, so the tail of an over-long line never turns
// into a line of its own. A NUL byte ends the usable part of its line.
//
// Threads: no shared state; one reader per thread. Owns: its FILE stream.
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "common/text/DecimalValue.h"

namespace zqm {

// Every text field of the lists: 256 bytes, up to 255 characters and a NUL.
constexpr std::size_t kTextFieldSize = 256;
constexpr std::size_t kMaxLineChars = 4095;
// The separator set of the "|" files: runs of these vanish.
constexpr std::string_view kFieldSeparators = "|\t\r\n";

// Opens a configuration file by a path in either form ("\" or "/" between
// components); mode as for fopen. nullptr when it cannot be opened.
std::FILE* OpenConfigFile(const char* path, const char* mode);

// Replaces a configuration file with the given text as a whole: the text
// goes to a temporary file beside it ("<file>.tmp"), is flushed to the disk
// and then renamed over the old file, so that a failed write (a full disk)
// leaves the old file as it was, never a cut one. False when any step fails;
// the temporary file is removed then.
bool ReplaceConfigFile(const char* path, std::string_view text);

class ConfigLineReader {
public:
    ConfigLineReader() = default;
    ~ConfigLineReader();
    ConfigLineReader(const ConfigLineReader&) = delete;
    ConfigLineReader& operator=(const ConfigLineReader&) = delete;

    bool Open(const char* path);
    void Close();
    // The next line without its line end, NUL-terminated (stopping at the
    // first NUL in the line); false at the end of the file.
    bool Next(const char** line);

private:
    std::FILE* m_file = nullptr;
    char m_line[kMaxLineChars + 1] = {};
};

// Splits a line at every run of kFieldSeparators, ignoring runs at either
// end. Stores up to maxFields fields in order and returns how many fields
// the line holds in all (which may exceed maxFields).
int SplitFields(const char* line, std::string_view* fields, int maxFields);

// True when a text can stand as one field of a "|" file and read back as
// itself: not empty, at most 255 characters, and none of kFieldSeparators.
bool FitsConfigField(std::string_view text);

// True when each of the first count fields has at most maxChars characters.
bool FieldsFit(const std::string_view* fields, int count, std::size_t maxChars);

// Copies a field into a fixed text buffer: at most size - 1 characters,
// then NUL, and every byte after the NUL zero.
void CopyTextField(char* destination, std::size_t size, std::string_view text);

template <std::size_t N>
void CopyTextField(char (&destination)[N], std::string_view text) {
    CopyTextField(destination, N, text);
}

}  // namespace zqm
