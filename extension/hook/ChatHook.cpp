#include "extension/hook/ChatHook.h"

#include <cstring>

#include "extension/chat/ChatCommand.h"
#include "extension/host/FixedAddressHost.h"
#include "extension/host/HostAddresses.h"
#include "platform/CodeMemory.h"

// ChatHookStub. The host jumps here from the middle of its chat handling, so
// nothing may change for it: flags and all general registers are saved and
// restored, the x87/SSE state is saved with FXSAVE and the handler runs on a
// clean FPU (empty x87 stack, default control words) and a 16-byte aligned
// stack with the direction flag clear, as compiled code expects. Afterwards
// the stub repeats the replaced bytes, "cmp eax,2 ; jne 0x4F627C", and goes
// on at 0x4F6275 or 0x4F627C through push/ret (absolute targets cannot be
// encoded as direct jumps in position-independent code).
//
// Frame after pushal (EBP points here): EDI 0, ESI 4, EBP 8, ESP 12, EBX 16,
// EDX 20, ECX 24, EAX 28, EFLAGS 32.
asm(R"(
    .text
    .p2align 4
    .globl ChatHookStub
    .hidden ChatHookStub
    .type ChatHookStub, @function
ChatHookStub:
    pushfl
    pushal
    movl %esp, %ebp
    subl $512, %esp
    andl $-16, %esp
    fxsave (%esp)
    fninit
    subl $16, %esp
    movl $0x1F80, 4(%esp)
    ldmxcsr 4(%esp)
    movl 16(%ebp), %eax
    movl %eax, (%esp)
    cld
    call HandleChatCommand
    leal -512(%ebp), %esp
    andl $-16, %esp
    fxrstor (%esp)
    movl %ebp, %esp
    popal
    popfl
    cmpl $2, %eax
    je 1f
    pushl $0x4F627C
    ret
1:
    pushl $0x4F6275
    ret
    .size ChatHookStub, .-ChatHookStub
)");

extern "C" void HandleChatCommand(const char* text) {
    zqm::FixedAddressHost host;
    zqm::HandleChatLine(text, host);
}

namespace zqm {

HookRecord& TheHookRecord() {
    static HookRecord record;
    return record;
}

HookResult InstallChatHook(HookRecord* record) {
    record->size = 5;
    auto* place = reinterpret_cast<void*>(host::kChatPlace);
    const unsigned readWriteExecute =
        platform::kPageRead | platform::kPageWrite | platform::kPageExecute;
    unsigned previous = 0;
    if (!platform::ChangePageAccess(place, record->size, readWriteExecute, &previous)) {
        return HookResult::kNoAccess;
    }
    platform::ReadOwnMemory(place, record->original, record->size);
    platform::ChangePageAccess(place, record->size, previous, nullptr);

    record->address = host::kChatPlace;
    const std::uint32_t stub = reinterpret_cast<std::uint32_t>(&ChatHookStub);
    const std::uint32_t displacement = stub - (host::kChatPlace + 5);
    record->patch[0] = 0xE9;
    std::memcpy(&record->patch[1], &displacement, 4);
    record->continuation = host::kChatContinueEqual;

    if (std::memcmp(record->original, host::kChatPlaceBytes, sizeof host::kChatPlaceBytes) != 0) {
        return HookResult::kUnexpectedBytes;
    }
    if (!platform::ChangePageAccess(place, record->size, readWriteExecute, &previous)) {
        return HookResult::kNoAccess;
    }
    platform::WriteOwnMemory(place, record->patch, record->size);
    platform::ChangePageAccess(place, record->size, previous, nullptr);
    return HookResult::kInstalled;
}

}  // namespace zqm
