/*
 * Splits a 32-bit packed time back into calendar fields, and packs the last-write time read from a
 * path.
 */
#include "common/fs/PackedFileTime.h"

#include "platform/Files.h"

namespace zqm {

platform::LocalDateTime UnpackFileTime(PackedFileTime packed) {
    platform::LocalDateTime t;
    // No mask is needed, as the shift leaves just six bits: 0xC0000000 gives 48, so year 2048.
    t.year = static_cast<int>(packed >> 26) + 2000;
    t.month = static_cast<int>((packed >> 22) & 0x0Fu);
    t.day = static_cast<int>((packed >> 17) & 0x1Fu);
    t.hour = static_cast<int>((packed >> 12) & 0x1Fu);
    t.minute = static_cast<int>((packed >> 6) & 0x3Fu);
    t.second = static_cast<int>(packed & 0x3Fu);
    t.milliseconds = 0;
    return t;
}

PackedFileTime PackedFileTimeOf(const std::string& path) {
    platform::LocalDateTime t;
    if (!platform::GetLastWriteTime(path, t)) return 0;
    return PackFileTime(t);
}

}  // namespace zqm
