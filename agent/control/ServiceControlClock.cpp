/*
 * Adapts the platform's tick count and sleep to the clock interface and hands out one shared
 * instance.
 */
#include "agent/control/ServiceControlClock.h"

#include <thread>

#include "platform/Time.h"

namespace zqm {
namespace {

class SystemClock final : public ServiceControlClock {
public:
    std::uint32_t TickCount() override { return platform::TickCount(); }
    void Sleep(std::uint32_t milliseconds) override {
        if (milliseconds == 0) {
            std::this_thread::yield();
        } else {
            platform::SleepMs(milliseconds);
        }
    }
};

}  // namespace

ServiceControlClock& SystemServiceControlClock() {
    // Built on first use, and once even if threads race here.
    static SystemClock clock;
    return clock;
}

}  // namespace zqm
