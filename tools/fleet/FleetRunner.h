#pragma once
// FleetRunner: runs one job per agent on a bounded number of threads, each
// thread taking the next job as it finishes one, so a slow agent holds one
// thread and never the others. The jobs bound their own time.
// Threads: Run from one thread; the jobs run on up to `parallel` threads of
// their own (one job: on the calling thread). Owns its threads during Run.
#include <cstddef>
#include <functional>

namespace zqm {

class FleetRunner {
public:
    explicit FleetRunner(int parallel) : m_parallel(parallel < 1 ? 1 : parallel) {}

    // Calls job(i) once for every i below count; returns when all ended.
    void Run(std::size_t count, const std::function<void(std::size_t)>& job) const;

private:
    int m_parallel;
};

}  // namespace zqm
