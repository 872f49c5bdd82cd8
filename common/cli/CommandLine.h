#pragma once
// What every program of the kit answers on its command line alike: its
// version (one for the whole kit, the build's project version) and a usage
// error, told in one line that names the wrong argument and points to
// --help.
//
// Threads: stateless; called from main.
#include <string>

namespace zqm {

// The kit's version, "MAJOR.MINOR.PATCH".
const char* KitVersion();

// Whether arg asks for the version ("--version").
bool IsVersionArgument(const char* arg);

// Prints "PROGRAM (Tavrin server kit) VERSION" on standard output; returns 0,
// the exit status of a program asked for its version.
int PrintVersion(const char* program);

// Prints "PROGRAM: WHAT (try PROGRAM --help)" on standard error; returns 2,
// the exit status of a usage error.
int PrintUsageError(const char* program, const std::string& what);

}  // namespace zqm
