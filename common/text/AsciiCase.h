#pragma once
// ASCII-only case folding (A to Z and a to z; every other byte, UTF-8 ones
// included, stays as it is), for the names the kit compares without regard
// to case: service names, file names, configuration keys. It does not
// depend on the locale, so a name folds the same way in every program.
//
// Header-only, so that the libraries that link no common code (the game
// server extension) use the same rule.
//
// Threads: no state; safe anywhere.
#include <cstddef>
#include <string>
#include <string_view>

namespace zqm {

// For any character type: the patcher folds UTF-16 script text too.
template <typename Char>
constexpr Char LowerAscii(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

inline std::string LowercaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

constexpr bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace zqm
