#include "tools/dashboard/DashboardJson.h"

#include <cstdint>
#include <cstdio>

namespace zqm {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    std::size_t n = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) {
        n = 2, min = 0x80, code = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, min = 0x800, code = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, code = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

void AppendUtf8(std::uint32_t code, std::string* out) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    void SkipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\n')) {
            ++m_at;
        }
    }
    bool Take(char c) {
        SkipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool AtEnd() {
        SkipSpace();
        return m_at == m_text.size();
    }
    bool String(std::string* out, std::string* error) {
        if (!Take('"')) return Fail("a string was expected", error);
        out->clear();
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character", error);
            if (c != '\\') {
                const std::size_t n = Utf8Length(m_text, m_at);
                if (n == 0) return Fail("text that is not UTF-8", error);
                out->append(m_text.substr(m_at, n));
                m_at += n;
                continue;
            }
            if (++m_at >= m_text.size()) break;
            const char e = m_text[m_at++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    *out += e;
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'n':
                    *out += '\n';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!Hex4(&code)) return Fail("a bad \\u escape", error);
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        const bool escape = m_at + 1 < m_text.size() && m_text[m_at] == '\\' &&
                                            m_text[m_at + 1] == 'u';
                        if (escape) m_at += 2;
                        if (!escape || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                            return Fail("a lone surrogate", error);
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return Fail("a lone surrogate", error);
                    }
                    if (code == 0) return Fail("a NUL character", error);
                    AppendUtf8(code, out);
                    break;
                }
                default:
                    return Fail("a bad escape", error);
            }
        }
        return Fail("an unterminated string", error);
    }

private:
    bool Hex4(std::uint32_t* out) {
        if (m_at + 4 > m_text.size()) return false;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_text[m_at++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        *out = v;
        return true;
    }
    static bool Fail(const char* what, std::string* error) {
        *error = what;
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const std::size_t n = Utf8Length(text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        ++i;
    }
    return out + "\"";
}

bool ParseStringObject(std::string_view text, std::map<std::string, std::string>* members,
                       std::string* error) {
    Reader r(text);
    members->clear();
    if (!r.Take('{')) {
        *error = "a JSON object was expected";
        return false;
    }
    if (!r.Take('}')) {
        for (;;) {
            std::string key;
            std::string value;
            if (!r.String(&key, error)) return false;
            if (!r.Take(':')) {
                *error = "a ':' was expected";
                return false;
            }
            if (!r.String(&value, error)) return false;
            (*members)[key] = value;
            if (r.Take(',')) continue;
            if (r.Take('}')) break;
            *error = "a ',' or '}' was expected";
            return false;
        }
    }
    if (!r.AtEnd()) {
        *error = "text after the object";
        return false;
    }
    return true;
}

}  // namespace zqm
