#pragma once
// The process's environment variables, set for itself and for the programs
// and libraries it starts or loads afterwards (setenv here, _putenv_s on
// Windows, which keeps the C runtime's copy and the process's one alike).
//
// Threads: the main thread before other threads read the environment.
namespace zqm::platform {

// Sets name to value; an existing value is kept when overwrite is false.
// False when the variable cannot be set.
bool SetEnvironmentValue(const char* name, const char* value, bool overwrite = true);

// Removes the variable; true also when it was not set.
bool RemoveEnvironmentValue(const char* name);

}  // namespace zqm::platform
