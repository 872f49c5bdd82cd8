/*
 * Implements a recursive mutex shared between processes by placing a pthread mutex in shared
 * memory that NamedObjectStore maps. Whoever creates the object has InitialiseMutex run on the
 * fresh memory; later openers use the mutex as they find it. Lock translates pthread result codes
 * into WaitResult, and both Signalled and Abandoned mean that the calling thread now owns the
 * mutex and must Unlock it.
 */
#include "platform/NamedMutex.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "NamedObjectStore.h"

namespace zqm::platform {

namespace {

// A robust, recursive, process-shared mutex: recursive like a Windows mutex,
// robust so that a mutex whose owner died is handed on as abandoned.
void InitialiseMutex(void* data, void*) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(data), &attr);
    pthread_mutexattr_destroy(&attr);
}

pthread_mutex_t* MutexOf(void* data) { return static_cast<pthread_mutex_t*>(data); }

}  // namespace

NamedMutex::NamedMutex() = default;
NamedMutex::~NamedMutex() = default;
NamedMutex::NamedMutex(NamedMutex&&) noexcept = default;
NamedMutex& NamedMutex::operator=(NamedMutex&&) noexcept = default;

OpenResult NamedMutex::CreateOrOpen(const std::string& name, bool initiallyOwned) {
    Close();
    auto store = std::make_unique<NamedObjectStore>();
    const OpenResult result =
        store->Attach('m', name, sizeof(pthread_mutex_t), true, &InitialiseMutex);
    if (result == OpenResult::Failed) return result;
    m_store = std::move(store);
    // Only the creator can start as owner. A caller that gets Opened does not hold the mutex, even
    // if it asked for initial ownership, and has to call Lock.
    if (result == OpenResult::Created && initiallyOwned) Lock(kWaitForever);
    return result;
}

bool NamedMutex::Open(const std::string& name) {
    Close();
    auto store = std::make_unique<NamedObjectStore>();
    if (store->Attach('m', name, 0, false) == OpenResult::Failed) return false;
    if (store->Size() < sizeof(pthread_mutex_t)) return false;
    m_store = std::move(store);
    return true;
}

void NamedMutex::Close() { m_store.reset(); }

bool NamedMutex::IsOpen() const { return m_store != nullptr; }

WaitResult NamedMutex::Lock(std::uint32_t timeoutMs) {
    if (!m_store) return WaitResult::Failed;
    pthread_mutex_t* mutex = MutexOf(m_store->Data());
    int rc;
    if (timeoutMs == kWaitForever) {
        rc = pthread_mutex_lock(mutex);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(mutex);
        // A busy mutex with zero timeout is reported as an ordinary timeout by the switch below.
        if (rc == EBUSY) rc = ETIMEDOUT;
    } else {
        timespec deadline{};
        // timedlock (wall clock) rather than clocklock: the sanitizers know it.
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        // pthread_mutex_timedlock rejects a nanosecond part of a full second or more. At 900 ms
        // past a second, 1250 ms adds 1 s and gives 1150000000 ns, which becomes another second
        // and 150000000 ns. Both parts are below a second, so one carry is enough.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_mutex_timedlock(mutex, &deadline);
    }
    switch (rc) {
        case 0:
            return WaitResult::Signalled;
        case EOWNERDEAD:
            // The lock is already held here. Unlocking without this call would make the mutex
            // permanently unusable for everyone.
            pthread_mutex_consistent(mutex);
            return WaitResult::Abandoned;
        case ETIMEDOUT:
            return WaitResult::Timeout;
        default:
            return WaitResult::Failed;
    }
}

bool NamedMutex::Unlock() {
    if (!m_store) return false;
    // A thread that is not the owner gets an error, hence false. After nested locks, others get in
    // only when Unlock has run as often as Lock.
    return pthread_mutex_unlock(MutexOf(m_store->Data())) == 0;
}

}  // namespace zqm::platform
