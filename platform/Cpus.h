#pragma once
// The processors the running process may use (its affinity set, which
// taskset, cgroups or a container narrow), standing in for
// GetProcessAffinityMask.
// Threads: any thread. Owns nothing.
#include <string>

namespace zqm::platform {

// How many processors the calling thread may run on; at least 1 (1 also
// when the set cannot be read).
int UsableCpuCount();

// Narrows the calling thread to the first n processors of the set it may
// run on now (all of them when n is larger than the set). Threads and
// processes it starts afterwards inherit the narrower set. False with a
// description in *error when n is below 1 or the set cannot be changed.
bool KeepFirstCpus(int n, std::string* error);

}  // namespace zqm::platform
