#include "common/cli/CommandLine.h"

#include <cstdio>
#include <cstring>

#ifndef ZQM_VERSION
#error "ZQM_VERSION is set by the build (the project version)"
#endif

namespace zqm {

const char* KitVersion() { return ZQM_VERSION; }

bool IsVersionArgument(const char* arg) { return std::strcmp(arg, "--version") == 0; }

int PrintVersion(const char* program) {
    std::printf("%s (Tavrin server kit) %s\n", program, KitVersion());
    return 0;
}

int PrintUsageError(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s (try %s --help)\n", program, what.c_str(), program);
    return 2;
}

}  // namespace zqm
