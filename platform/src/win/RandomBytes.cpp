#include "platform/RandomBytes.h"

// bcrypt.h needs the Windows types first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace zqm::platform {

bool SystemRandomBytes(void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ULONG chunk = size > 0x10000000u ? 0x10000000u : ULONG(size);
        if (::BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return false;
        bytes += chunk;
        size -= chunk;
    }
    return true;
}

}  // namespace zqm::platform
