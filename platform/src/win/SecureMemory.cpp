#include "platform/SecureMemory.h"

#include <windows.h>

namespace zqm::platform {

void WipeMemory(void* data, std::size_t size) {
    if (size != 0) ::SecureZeroMemory(data, size);
}

}  // namespace zqm::platform
