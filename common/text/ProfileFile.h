#pragma once
// ProfileFile: a Windows profile (".ini") file read the way the system's
// private-profile calls read it: "[section]" headers and "key=value" lines,
// section and key names compared without regard to case, the first match
// wins, and a missing file, section or key gives the caller's default.
//
// Threads: one object per thread; no shared state.
// Owns: a copy of the file's text, taken by Load.
#include <string>
#include <vector>

namespace zqm {

class ProfileFile {
public:
    // Reads the whole file. A file saved as UTF-16 (with its byte-order mark)
    // or with a UTF-8 byte-order mark is accepted. False when it cannot be
    // read; every lookup then gives its default.
    bool Load(const std::string& path);

    // The value as an integer: optional blanks, an optional sign and decimal
    // digits; what follows the digits is ignored, a value without leading
    // digits is 0, and a missing key gives the default.
    int GetInt(const char* section, const char* key, int defaultValue) const;

    // The value as text, blanks around it removed and one pair of enclosing
    // double or single quotes taken off; a missing key gives the default.
    std::string GetString(const char* section, const char* key,
                          const std::string& defaultValue) const;

    // The key names of a section in file order, as written (blanks around
    // them removed); lines that start with ';' or '#' are comments.
    std::vector<std::string> Keys(const char* section) const;

    bool IsLoaded() const { return m_loaded; }

    // Reads an integer the way GetInt does ("12abc" is 12, "x" is 0).
    static int ParseInt(const std::string& text);

private:
    bool Find(const char* section, const char* key, std::string* value) const;

    std::string m_text;
    bool m_loaded = false;
};

}  // namespace zqm
