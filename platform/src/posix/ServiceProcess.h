#pragma once
// Processes of the local service manager: identity (pid, start time, boot
// id), liveness, spawning a service detached, signalling its process group.
// Internal to the platform layer. Any thread; no state.
#include <cstdint>
#include <string>
#include <vector>

namespace zqm::platform::service {

struct ProcessIdentity {
    int pid = 0;
    std::uint64_t startTime = 0;  // clock ticks since boot (/proc/<pid>/stat field 22)
    std::string bootId;
};

// Identity of a live process; false when it does not exist or has ended.
bool ReadProcessIdentity(int pid, ProcessIdentity* identity);

// True while the identified process lives (a zombie counts as ended and is
// reaped when it is our child).
bool IsProcessAlive(const ProcessIdentity& identity);

// Splits a binary path into program and arguments: a leading quote encloses
// the program and the rest is split at blanks (quotes group); otherwise the
// whole text is the program.
bool ParseBinaryPath(const std::string& binaryPath, std::vector<std::string>* argv);

// Starts the program detached in its own session. environment entries
// ("NAME=value") are added to the caller's environment. Returns a Windows
// error number (kErrorSuccess, kErrorFileNotFound, kErrorAccessDenied, ...).
std::uint32_t SpawnDetached(const std::vector<std::string>& argv, const std::string& logPath,
                            const std::vector<std::string>& environment, ProcessIdentity* identity);

// Sends a signal to the process group of the identified process (after
// checking that it is still that process). False when it has ended.
bool SignalProcessGroup(const ProcessIdentity& identity, int signal);

}  // namespace zqm::platform::service
