#pragma once
// NamedEvent: a named auto-reset event shared between processes.
//
// Stands in for CreateEvent(NULL, FALSE /*auto-reset*/, FALSE, name) and
// OpenEvent. Set releases exactly one waiter (or leaves the event signalled
// until one waiter takes it); a successful Wait resets it. Reset withdraws a
// set that no waiter has taken yet.
// Built as a futex word in a named POSIX shared memory object, with the
// lifetime rules of NamedObject.h ("exists while any handle is open";
// a creator that finds no other holder starts it afresh, not signalled).
// Windows differences: see NamedObject.h. Manual-reset events are not needed
// by the kit and are not offered.
//
// Threads: Set/Reset/Wait may be called from any thread once open; open and
// close must not race with them. Owns: its handle (closed by Close or the
// destructor).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/NamedObject.h"

namespace zqm::platform {

class NamedObjectStore;

class NamedEvent {
public:
    NamedEvent();
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    NamedEvent(NamedEvent&&) noexcept;
    NamedEvent& operator=(NamedEvent&&) noexcept;

    // Creates the event (not signalled) or opens the existing one. An event
    // already open in this object is closed first.
    OpenResult CreateOrOpen(const std::string& name);
    // Opens an existing event; false when no event of that name exists.
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const;

    bool Set();
    bool Reset();
    // Waits up to timeoutMs milliseconds (kWaitForever: no limit; 0: just
    // tests) for the event and takes it.
    WaitResult Wait(std::uint32_t timeoutMs);

private:
    std::unique_ptr<NamedObjectStore> m_store;
};

}  // namespace zqm::platform
