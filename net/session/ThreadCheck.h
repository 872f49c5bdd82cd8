#pragma once
// Thread checks of the engine. An operation whose header reserves it for
// one thread ("on the dispatcher thread", "on a worker") states it in its
// body with ZQM_CHECK_THREAD(condition, operation): when the condition is
// false the process stops with a line naming the operation, as muduo's
// assertInLoopThread does. The engine's threads record which object they
// serve when they start (SDispatcher::IsDispatcherThread,
// SWorker::IsWorkerThread), so a check is one thread-local read.
//
// On in debug builds and in the sanitizer builds (where every test runs
// once more), compiled out in the optimised plain build, so the measured
// hot paths pay nothing.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQM_THREAD_CHECKS 1
#else
#define ZQM_THREAD_CHECKS 0
#endif

namespace zqm {

// Writes "<operation> called on the wrong thread" to stderr and aborts.
[[noreturn]] void ThreadCheckFailed(const char* operation);

}  // namespace zqm

#if ZQM_THREAD_CHECKS
#define ZQM_CHECK_THREAD(condition, operation)                 \
    do {                                                       \
        if (!(condition)) ::zqm::ThreadCheckFailed(operation); \
    } while (false)
#else
#define ZQM_CHECK_THREAD(condition, operation) \
    do {                                       \
    } while (false)
#endif
