#pragma once
// The chat hook: five bytes of the host's chat handling at 0x4F6270 replaced
// by a jump to ChatHookStub, which hands the chat text (the host's EBX) to
// HandleChatCommand and then does what the replaced bytes did. 32-bit x86 only.
//
// Threads: InstallChatHook runs once on the extension's thread; the stub and
// the handler run on whichever host thread reaches the patched place.
// Owns: the hook record, kept for the life of the process.
#include <cstdint>

namespace zqm {

struct HookRecord {
    std::uint32_t address = 0;       // the patched place
    std::uint32_t size = 0;          // 5
    std::uint8_t original[5] = {};   // found there before patching; never written back
    std::uint8_t patch[5] = {};      // 0xE9 and the displacement to the stub
    std::uint32_t continuation = 0;  // 0x4F6275
};

enum class HookResult {
    kInstalled,
    kUnexpectedBytes,  // the host is not the build we know: left unpatched
    kNoAccess,         // the place could not be made writable: left unpatched
};

// Installs the hook once. The jump is written only when the five bytes found
// at the place are the host's own (cmp eax,2 ; jne +7); the page keeps
// execute access while it is written, and the five bytes are replaced by one
// store. The record is filled either way.
HookResult InstallChatHook(HookRecord* record);

// The process-wide hook record.
HookRecord& TheHookRecord();

}  // namespace zqm

extern "C" {
// Entered by the host's jump; never returns to a caller.
__attribute__((visibility("hidden"))) void ChatHookStub();
// The chat handler: one argument, the chat text; removes its argument.
__attribute__((visibility("hidden"), stdcall)) void HandleChatCommand(const char* text);
}
