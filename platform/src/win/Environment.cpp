#include "platform/Environment.h"

#include <cstdlib>

namespace zqm::platform {

bool SetEnvironmentValue(const char* name, const char* value, bool overwrite) {
    if (!overwrite && std::getenv(name) != nullptr) return true;
    return ::_putenv_s(name, value) == 0;
}

// An empty value removes the variable on Windows.
bool RemoveEnvironmentValue(const char* name) { return ::_putenv_s(name, "") == 0; }

}  // namespace zqm::platform
