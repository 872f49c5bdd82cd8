/*
 * Counts the processors the scheduler allows the calling thread, and narrows that set through the
 * Linux affinity mask.
 */
#include "platform/Cpus.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

namespace zqm::platform {

int UsableCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

bool KeepFirstCpus(int n, std::string* error) {
    if (n < 1) {
        if (error != nullptr) *error = "a processor count must be at least 1";
        return false;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        if (error != nullptr)
            *error = std::string("cannot read the processor set: ") + std::strerror(errno);
        return false;
    }
    cpu_set_t kept;
    CPU_ZERO(&kept);
    int taken = 0;
    // Walks the allowed processors in ascending number: with 2, 3 and 6 allowed and n = 2, kept
    // becomes {2, 3}. When n exceeds the allowed count, all of them are kept and the call still
    // succeeds.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &kept);
        ++taken;
    }
    if (sched_setaffinity(0, sizeof kept, &kept) != 0) {
        if (error != nullptr)
            *error = std::string("cannot narrow the processor set: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zqm::platform
