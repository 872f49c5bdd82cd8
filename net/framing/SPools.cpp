/*
 * Turns on the thread caches when the pools are built, and checks at a caller's request that every
 * taken element has come back. A pool that is refused a cache still works, through its lock.
 */
#include "net/framing/SPools.h"

namespace zqm {

SPools::SPools() {
    small.EnableThreadCache();
    medium.EnableThreadCache();
    large.EnableThreadCache();
    links.EnableThreadCache();
    ioContexts.EnableThreadCache();
    sendContexts.EnableThreadCache();
    acceptContexts.EnableThreadCache();
    hints.EnableThreadCache();
}

namespace {
template <class T>
bool Check(SPool<T>& pool, const char* name, std::string* report) {
    // The two reads lock separately, so they only match reliably while no other thread uses the
    // pool.
    const std::size_t total = pool.Total();
    const std::size_t free = pool.FreeCount();
    if (total == free) return true;
    if (report != nullptr) {
        *report =
            std::string(name) + ": " + std::to_string(free) + " free of " + std::to_string(total);
    }
    return false;
}
}  // namespace

bool SPools::AllReturned(std::string* report) {
    // && stops at the first mismatch, so a later pool can't overwrite its report.
    return Check(small, "small packets", report) && Check(medium, "medium packets", report) &&
           Check(large, "large packets", report) && Check(links, "send links", report) &&
           Check(ioContexts, "I/O contexts", report) &&
           Check(sendContexts, "send contexts", report) &&
           Check(acceptContexts, "accept contexts", report) &&
           Check(hints, "receive hints", report);
}

}  // namespace zqm
