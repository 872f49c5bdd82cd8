#include "platform/SecureMemory.h"

#include <string.h>

namespace zqm::platform {

void WipeMemory(void* data, std::size_t size) {
    if (size != 0) ::explicit_bzero(data, size);
}

}  // namespace zqm::platform
