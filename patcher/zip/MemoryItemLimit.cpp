#include "patcher/zip/MemoryItemLimit.h"

#include <cstdlib>
#include <optional>

#include "patcher/log/PatchLog.h"

namespace zqm {

namespace {

// Empty means not settled yet, which differs from a ceiling of 0.
std::optional<std::uint64_t>& Limit() {
    static std::optional<std::uint64_t> limit;
    return limit;
}

}  // namespace

bool ParseByteCount(const char* text, std::uint64_t& out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    std::uint64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + std::uint64_t(*p - '0');
    }
    int shift = 0;
    switch (*p) {
        case '\0':
            break;
        case 'k':
        case 'K':
            shift = 10;
            ++p;
            break;
        case 'm':
        case 'M':
            shift = 20;
            ++p;
            break;
        case 'g':
        case 'G':
            shift = 30;
            ++p;
            break;
        default:
            return false;
    }
    if (*p != '\0' || (shift != 0 && value > (UINT64_MAX >> shift))) return false;
    out = value << shift;
    return true;
}

std::uint64_t MemoryItemLimit() {
    if (!Limit()) {
        std::uint64_t value = kDefaultMemoryItemLimit;
        const char* text = std::getenv(kMemoryItemLimitEnvironment);
        if (text != nullptr && *text != '\0' && !ParseByteCount(text, value))
            value = kDefaultMemoryItemLimit;
        Limit() = value;
    }
    return *Limit();
}

void SetMemoryItemLimit(std::uint64_t bytes) { Limit() = bytes; }

bool CheckMemoryItemSize(const char* operation, const char* itemName, std::uint64_t size) {
    const std::uint64_t limit = MemoryItemLimit();
    if (size <= limit) return true;
    LogError("%s::item too large %s %llu bytes (limit %llu)", operation, itemName,
             static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
    return false;
}

}  // namespace zqm
