/*
 * Sets and removes process environment variables; without overwrite an existing value stays and
 * the call still succeeds.
 */
#include "platform/Environment.h"

#include <stdlib.h>

namespace zqm::platform {

bool SetEnvironmentValue(const char* name, const char* value, bool overwrite) {
    return ::setenv(name, value, overwrite ? 1 : 0) == 0;
}

bool RemoveEnvironmentValue(const char* name) { return ::unsetenv(name) == 0; }

}  // namespace zqm::platform
