/*
 * Supplies the shared clock that reads the platform tick count, constructed on the first call.
 */
#include "net/timer/SClock.h"

#include "platform/Time.h"

namespace zqm {

namespace {
class SystemClock final : public SClock {
public:
    std::uint32_t Now() override { return platform::TickCount(); }
};
}  // namespace

SClock& SClock::System() {
    static SystemClock clock;
    return clock;
}

}  // namespace zqm
