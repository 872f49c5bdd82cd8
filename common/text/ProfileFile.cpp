#include "common/text/ProfileFile.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/text/AsciiCase.h"

namespace zqm {

namespace {

// '\n' is left out because getline has already taken it off; '\r' is in, so lines ending in CR LF
// lose the CR when trimmed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Writes one to four bytes, depending on the size of the code point. For example 0xE9 takes the
// second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE text (after its byte-order mark) to UTF-8.
std::string FromUtf16(const std::string& raw, std::size_t offset) {
    std::string out;
    for (std::size_t i = offset; i + 1 < raw.size(); i += 2) {
        std::uint32_t unit =
            static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < raw.size()) {
            const std::uint32_t low = static_cast<unsigned char>(raw[i + 2]) |
                                      (static_cast<unsigned char>(raw[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, unit);
    }
    return out;
}

// Hands every "key=value" line of the section to visit(key, value), both
// trimmed, in file order, until visit returns true. Lines that start with
// ';' or '#' are comments.
template <class Visit>
void ForEachEntry(const std::string& fileText, const char* section, Visit visit) {
    std::istringstream lines(fileText);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            const std::size_t close = text.find(']');
            inSection = SameName(
                Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1)),
                section);
            continue;
        }
        const std::size_t eq = text.find('=');
        if (!inSection || eq == std::string::npos) continue;
        if (visit(Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)))) return;
    }
}

}  // namespace

bool ProfileFile::Load(const std::string& path) {
    // Cleared before the file is opened, so a failed reload leaves no text from the earlier file.
    m_text.clear();
    m_loaded = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE) {
        m_text = FromUtf16(raw, 2);
    } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        m_text = raw.substr(3);
    } else {
        m_text = std::move(raw);
    }
    m_loaded = true;
    return true;
}

bool ProfileFile::Find(const char* section, const char* key, std::string* value) const {
    bool found = false;
    ForEachEntry(m_text, section, [&](const std::string& name, const std::string& text) {
        if (!SameName(name, key)) return false;
        *value = text;
        found = true;
        return true;
    });
    return found;
}

std::vector<std::string> ProfileFile::Keys(const char* section) const {
    std::vector<std::string> keys;
    ForEachEntry(m_text, section, [&](const std::string& name, const std::string&) {
        keys.push_back(name);
        return false;
    });
    return keys;
}

int ProfileFile::ParseInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (IsBlank(text[i]) || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;  // wraps like the 32-bit conversion it stands for
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    // Negated while still unsigned, which is defined for every value: 5 becomes 4294967291, which
    // reads as -5 after the cast.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

int ProfileFile::GetInt(const char* section, const char* key, int defaultValue) const {
    std::string value;
    if (!m_loaded || !Find(section, key, &value)) return defaultValue;
    return ParseInt(value);
}

std::string ProfileFile::GetString(const char* section, const char* key,
                                   const std::string& defaultValue) const {
    std::string value;
    if (!m_loaded || !Find(section, key, &value)) return defaultValue;
    // The size test keeps a lone quote as it is, since that one character is both front and back.
    // The two ends must be the same quote, and blanks inside the quotes stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace zqm
