#include "patcher/run/ItemMode.h"

#include "common/text/AsciiCase.h"
#include "patcher/config/Wildcard.h"
#include "patcher/run/KitPrograms.h"

namespace zqm {

namespace {

constexpr std::uint32_t kHostUnix = 3;
constexpr std::uint32_t kHostMac = 19;  // Info-ZIP's OS X: a Unix mode too
constexpr std::uint32_t kExecuteBits = 0111;

}  // namespace

std::uint32_t ItemExecuteBits(const PackageItem& item) {
    const std::string_view baseName = ItemBaseName(item.name);
    if (EqualsIgnoreAsciiCase(baseName, kPatcherProgram) ||
        EqualsIgnoreAsciiCase(baseName, kAgentInstaller)) {
        return kExecuteBits;
    }
    const std::uint32_t host = (item.versionMadeBy >> 8) & 0xFF;
    if (host != kHostUnix && host != kHostMac) return 0;
    return (item.externalAttributes >> 16) & kExecuteBits;
}

}  // namespace zqm
