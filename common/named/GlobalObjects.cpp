/*
 * Puts the shared prefix in front of a name and hands the result to the platform's mutex, event or
 * shared memory object. Each create or open helper goes through MakeGlobalObjectName first, so a
 * refused name fails before the platform is asked for anything.
 */
#include "common/named/GlobalObjects.h"

#include <cstring>

namespace zqm {

bool MakeGlobalObjectName(const char* name, std::string& out) {
    if (name == nullptr) return false;
    // Checked before out is assigned, so a refusal leaves it untouched. The prefix adds 7
    // characters, making the longest full name 255.
    if (std::strlen(name) > kMaxGlobalObjectName) return false;
    out = std::string("Global\\") + name;
    return true;
}

int CreateGlobalMutex(const char* name, bool initiallyOwned, GlobalMutexHolder& holder) {
    std::string full;
    if (!MakeGlobalObjectName(name, full)) return kGlobalMutexFailed;
    // A local object takes the handle first, so the holder changes only in the Created case.
    platform::NamedMutex mutex;
    switch (mutex.CreateOrOpen(full, initiallyOwned)) {
        case platform::OpenResult::Created:
            holder.m_mutex = std::move(mutex);
            return kGlobalMutexCreated;
        case platform::OpenResult::Opened:
            return kGlobalMutexExisted;  // our handle closes as `mutex` goes
        case platform::OpenResult::Failed:
            break;
    }
    return kGlobalMutexFailed;
}

platform::OpenResult CreateGlobalEvent(const char* name, platform::NamedEvent& event) {
    std::string full;
    if (!MakeGlobalObjectName(name, full)) return platform::OpenResult::Failed;
    // The result tells the caller whether the event is new or was already there.
    return event.CreateOrOpen(full);
}

bool OpenGlobalEvent(const char* name, platform::NamedEvent& event) {
    std::string full;
    if (!MakeGlobalObjectName(name, full)) return false;
    return event.Open(full);
}

platform::OpenResult CreateGlobalSharedMemory(const char* name, std::size_t size,
                                              platform::SharedMemory& block) {
    std::string full;
    if (!MakeGlobalObjectName(name, full)) return platform::OpenResult::Failed;
    return block.CreateOrOpen(full, size);
}

bool OpenGlobalSharedMemory(const char* name, platform::SharedMemory& block) {
    std::string full;
    if (!MakeGlobalObjectName(name, full)) return false;
    return block.Open(full);
}

}  // namespace zqm
