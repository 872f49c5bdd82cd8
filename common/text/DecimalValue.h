#pragma once
// Decimal conversion as the configuration lists and the database rounds use
// it for numbers (atoi's rules, without its undefined overflow): optional
// blanks and a sign, then digits; 0 when the text does not begin with a
// number; values past the signed 32-bit range stop at its limit.
// Header-only, so that the 32-bit game-server extension can use it without
// linking the kit's libraries. Stateless; any thread.
#include <climits>
#include <cstdint>
#include <string_view>

namespace zqm {

inline std::int32_t DecimalValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\v' || text[i] == '\f' || text[i] == '\r')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace zqm
