#include "platform/Cpus.h"

#include <windows.h>

#include <cstdint>

#include "platform/SystemError.h"

// The calling thread's affinity mask, within the process's. Unlike Linux,
// Windows gives a new thread the process's mask, not its creator's: the
// narrowing holds for the calling thread (whose count the engine reads when
// it starts), not for the threads and programs it starts.
namespace zqm::platform {

namespace {

int CountBits(DWORD_PTR mask) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

// The processors the calling thread may run on now: its own mask, which
// setting it back to itself reads.
bool ThreadMask(DWORD_PTR& out) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return false;
    const DWORD_PTR previous = ::SetThreadAffinityMask(::GetCurrentThread(), process);
    if (previous == 0) return false;
    ::SetThreadAffinityMask(::GetCurrentThread(), previous);
    out = previous & process;
    if (out == 0) out = process;
    return true;
}

}  // namespace

int UsableCpuCount() {
    DWORD_PTR mask = 0;
    if (!ThreadMask(mask)) return 1;
    const int n = CountBits(mask);
    return n > 0 ? n : 1;
}

bool KeepFirstCpus(int n, std::string* error) {
    if (n < 1) {
        if (error != nullptr) *error = "a processor count must be at least 1";
        return false;
    }
    DWORD_PTR allowed = 0;
    if (!ThreadMask(allowed)) {
        if (error != nullptr) *error = "cannot read the processor set: " + LastSystemErrorText();
        return false;
    }
    DWORD_PTR kept = 0;
    int taken = 0;
    for (unsigned cpu = 0; cpu < sizeof(DWORD_PTR) * 8 && taken < n; ++cpu) {
        const DWORD_PTR bit = DWORD_PTR(1) << cpu;
        if ((allowed & bit) == 0) continue;
        kept |= bit;
        ++taken;
    }
    if (::SetThreadAffinityMask(::GetCurrentThread(), kept) == 0) {
        if (error != nullptr) *error = "cannot narrow the processor set: " + LastSystemErrorText();
        return false;
    }
    return true;
}

}  // namespace zqm::platform
