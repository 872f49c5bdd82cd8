/*
 * Reports a failed thread check and ends the process; abort() keeps the [[noreturn]] promise.
 */
#include "net/session/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>

namespace zqm {

void ThreadCheckFailed(const char* operation) {
    std::fprintf(stderr, "%s called on the wrong thread\n", operation);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zqm
