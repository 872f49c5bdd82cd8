#include "platform/RandomBytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace zqm::platform {

bool SystemRandomBytes(void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::getrandom(bytes + done, size - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace zqm::platform
