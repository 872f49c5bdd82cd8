#include "tools/fleet/FleetRunner.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zqm {

void FleetRunner::Run(std::size_t count, const std::function<void(std::size_t)>& job) const {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) job(i);
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(m_parallel), count);
    if (threads <= 1) {
        work();
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
}

}  // namespace zqm
