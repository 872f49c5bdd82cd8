#pragma once
// NamedMutex: a named mutex shared between processes.
//
// Stands in for CreateMutex / OpenMutex / WaitForSingleObject / ReleaseMutex.
// The kit mostly uses a named mutex as a machine-wide mark ("a run is going
// on", "one instance only"): what matters there is CreateOrOpen saying
// created or already existed, and the mutex existing while any handle is
// open (see NamedObject.h for the lifetime rules and Windows differences).
// Ownership works as on Windows too: owned by a thread, recursive, and a
// mutex whose owner died is handed on with WaitResult::Abandoned.
//
// Threads: Lock/Unlock from any thread (Unlock by the owning thread only);
// open and close must not race with them. Owns: its handle (closed by Close
// or the destructor; closing does not release ownership held by a thread,
// as on Windows the mutex is then abandoned only when the thread ends).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/NamedObject.h"

namespace zqm::platform {

class NamedObjectStore;

class NamedMutex {
public:
    NamedMutex();
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    NamedMutex(NamedMutex&&) noexcept;
    NamedMutex& operator=(NamedMutex&&) noexcept;

    // Creates the mutex or opens the existing one. initiallyOwned takes
    // ownership only when this call created it (as on Windows).
    OpenResult CreateOrOpen(const std::string& name, bool initiallyOwned = false);
    // Opens an existing mutex; false when none of that name exists.
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const;

    WaitResult Lock(std::uint32_t timeoutMs = kWaitForever);
    bool Unlock();

private:
    std::unique_ptr<NamedObjectStore> m_store;
};

}  // namespace zqm::platform
