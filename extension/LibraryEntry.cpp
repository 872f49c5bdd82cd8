// The library's load notification: when the game server loads the library,
// one thread starts running ExtensionMain. Loading always succeeds, even if
// the thread cannot be started; unloading does nothing (the thread is never
// stopped or waited for).
#include <system_error>
#include <thread>

#include "extension/ExtensionMain.h"

namespace {

__attribute__((constructor)) void OnProcessAttach() {
    try {
        std::thread(&zqm::ExtensionMain).detach();
    } catch (const std::system_error&) {
        // No thread: the extension stays idle and the host runs on unchanged.
    }
}

}  // namespace
