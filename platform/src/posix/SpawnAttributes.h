#pragma once
// The spawn attributes of every program the platform layer starts: the new
// program begins with default signal handling and no blocked signals,
// whatever this process changed (the agent blocks its stop signals).
// Threads: any. The caller destroys the attributes.
#include <signal.h>
#include <spawn.h>

namespace zqm::platform {

inline void InitSpawnAttributes(posix_spawnattr_t& attr) {
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace zqm::platform
