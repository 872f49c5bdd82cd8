#pragma once
// Helpers that name every kernel object of the kit: "Global\" followed by the
// object's name, so that all programs and services of the machine meet on the
// same objects. A name longer than 248 characters is refused and nothing is
// created. Objects get the default security of the platform layer (see
// platform/NamedObject.h); the kit passes no security attributes of its own.
//
// Threads: the helpers keep no state; a holder or object is used by one
// thread at a time.
#include <cstddef>
#include <string>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

namespace zqm {

inline constexpr std::size_t kMaxGlobalObjectName = 248;

// Builds "Global\%s" of the name into out; false (out untouched) when the
// name is missing or longer than 248 characters.
bool MakeGlobalObjectName(const char* name, std::string& out);

// Keeps the handle of a named mutex that this process created; releasing the
// holder (Release or destruction) closes the handle, and the mutex disappears
// once no process has it open.
class GlobalMutexHolder {
public:
    GlobalMutexHolder() = default;
    ~GlobalMutexHolder() = default;
    GlobalMutexHolder(const GlobalMutexHolder&) = delete;
    GlobalMutexHolder& operator=(const GlobalMutexHolder&) = delete;
    GlobalMutexHolder(GlobalMutexHolder&&) noexcept = default;
    GlobalMutexHolder& operator=(GlobalMutexHolder&&) noexcept = default;

    bool IsHeld() const { return m_mutex.IsOpen(); }
    void Release() { m_mutex.Close(); }
    platform::NamedMutex& Mutex() { return m_mutex; }

private:
    friend int CreateGlobalMutex(const char*, bool, GlobalMutexHolder&);
    platform::NamedMutex m_mutex;
};

// Results of CreateGlobalMutex.
inline constexpr int kGlobalMutexFailed = 0;   // no handle could be had; nothing created
inline constexpr int kGlobalMutexCreated = 1;  // newly created; the holder keeps the handle
inline constexpr int kGlobalMutexExisted = 2;  // existed already; handle closed at once

// Creates or opens the mutex "Global\<name>". On 1 the holder receives the
// handle (a handle it held before is closed); on 0 and 2 the holder is not
// changed. initiallyOwned takes ownership only when the mutex is created.
int CreateGlobalMutex(const char* name, bool initiallyOwned, GlobalMutexHolder& holder);

// Creates or opens the auto-reset event "Global\<name>" (not signalled when
// created) into event.
platform::OpenResult CreateGlobalEvent(const char* name, platform::NamedEvent& event);
// Opens an existing event "Global\<name>"; false when there is none.
bool OpenGlobalEvent(const char* name, platform::NamedEvent& event);

// Creates (zero-filled, size bytes) or opens the shared block
// "Global\<name>" and maps it whole into block.
platform::OpenResult CreateGlobalSharedMemory(const char* name, std::size_t size,
                                              platform::SharedMemory& block);
// Opens and maps an existing shared block "Global\<name>"; false when none.
bool OpenGlobalSharedMemory(const char* name, platform::SharedMemory& block);

}  // namespace zqm
