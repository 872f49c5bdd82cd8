#pragma once
// Results and limits shared by the named kernel objects (NamedMutex,
// NamedEvent, SharedMemory).
//
// How named objects behave here, and how that matches Windows:
// - An object is found by its exact name (case-sensitive, as on Windows).
//   A namespace prefix such as "Global\" is part of the name; every object on
//   this machine lives in one machine-wide namespace, so "Global\x" and "x"
//   are simply different names.
// - Create-or-open says whether the object was newly created or already
//   existed, like CreateMutex/CreateEvent/CreateFileMapping followed by
//   GetLastError() == ERROR_ALREADY_EXISTS.
// - An object exists while any process holds a handle to it. When the last
//   handle is closed, or the last holder dies (also by SIGKILL), the object is
//   gone: the next creator starts it afresh (a new event is not signalled, a
//   new block is zero-filled), exactly as on Windows, so no stale state of a
//   crashed process survives.
// - Differences: mutexes, events and shared blocks each have their own
//   namespace (Windows has one for all kinds, so there a mutex and an event
//   of one name collide with ERROR_INVALID_HANDLE). Objects are accessible to
//   the creating user only (mode 0600), which stands in for the default
//   security of the creator. A handle is not inherited by started programs.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zqm::platform {

// The longest name accepted, not counting a leading namespace prefix
// ("Global\" or "Local\"); longer names are refused and nothing is created.
inline constexpr std::size_t kMaxNamedObjectName = 248;

// Time-out value that waits for ever (INFINITE).
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

enum class OpenResult {
    Failed = 0,   // no handle could be had (bad name, system error, absent for Open)
    Created = 1,  // the object did not exist and was created by this call
    Opened = 2,   // the object already existed; this call opened it
};

enum class WaitResult {
    Signalled,  // event taken / mutex acquired
    Abandoned,  // mutex acquired, but its previous owner died holding it
    Timeout,
    Failed,
};

// True when the name is acceptable: no NUL character and at most
// kMaxNamedObjectName characters after a namespace prefix (an empty name is
// a name like any other, as a console channel of an empty service name has).
bool IsValidObjectName(const std::string& name);

}  // namespace zqm::platform
