#pragma once
// ServiceControlClock: the tick count and the sleep that the service control
// operations wait with. The system clock is the real one; tests put in a
// clock of their own so that the one-second spins and the wait hints do not
// cost them real time. Used on the caller's thread; the system clock is
// stateless and shared.
#include <cstdint>

namespace zqm {

class ServiceControlClock {
public:
    virtual ~ServiceControlClock() = default;
    // Milliseconds, 32-bit and wrapping like GetTickCount.
    virtual std::uint32_t TickCount() = 0;
    // Blocks for the time given; 0 gives up the rest of the time slice.
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The clock of platform/Time.h.
ServiceControlClock& SystemServiceControlClock();

}  // namespace zqm
