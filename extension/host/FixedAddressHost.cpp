#include "extension/host/FixedAddressHost.h"

#include "extension/host/HostAddresses.h"

// The host's routines keep the registers their own compiler keeps, but the
// wrappers below save EBX, ESI, EDI and EBP themselves and restore ESP from
// EBP, so a routine that does or does not remove its stack arguments leaves
// our frame intact either way. Targets are absolute: called through a
// register, since this code is position-independent.
asm(R"(
    .text
    .p2align 4
    .globl zqm_HostFindPlayer
    .hidden zqm_HostFindPlayer
    .type zqm_HostFindPlayer, @function
zqm_HostFindPlayer:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl 8(%ebp)
    movl $0x414CC0, %eax
    call *%eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size zqm_HostFindPlayer, .-zqm_HostFindPlayer

    .p2align 4
    .globl zqm_HostSendToPlayer
    .hidden zqm_HostSendToPlayer
    .type zqm_HostSendToPlayer, @function
zqm_HostSendToPlayer:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushl 16(%ebp)
    pushl 12(%ebp)
    movl 8(%ebp), %ecx
    movl $0x4ED0E0, %eax
    call *%eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size zqm_HostSendToPlayer, .-zqm_HostSendToPlayer

    .p2align 4
    .globl zqm_HostSendPacket
    .hidden zqm_HostSendPacket
    .type zqm_HostSendPacket, @function
zqm_HostSendPacket:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %ecx
    movl 12(%ebp), %eax
    movl 16(%ebp), %esi
    movl $0x419120, %edx
    call *%edx
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size zqm_HostSendPacket, .-zqm_HostSendPacket
)");

extern "C" {
__attribute__((visibility("hidden"))) void* zqm_HostFindPlayer(int number);
__attribute__((visibility("hidden"))) void zqm_HostSendToPlayer(void* player,
                                                                const std::uint8_t* packet,
                                                                std::uint32_t length);
__attribute__((visibility("hidden"))) void zqm_HostSendPacket(const std::uint8_t* packet,
                                                              std::uint32_t length,
                                                              std::uint32_t object);
}

namespace zqm {

static_assert(sizeof(void*) == 4, "the host interface is 32-bit x86");

void* FixedAddressHost::FindPlayer(int number) { return zqm_HostFindPlayer(number); }

void FixedAddressHost::SendToPlayer(void* player, const std::uint8_t* packet, std::size_t length) {
    zqm_HostSendToPlayer(player, packet, static_cast<std::uint32_t>(length));
}

std::uint32_t FixedAddressHost::HostObject() {
    return *reinterpret_cast<const volatile std::uint32_t*>(host::kHostObjectWord);
}

void FixedAddressHost::SendNameColours(const std::uint8_t* packet, std::uint32_t length,
                                       std::uint32_t hostObject) {
    zqm_HostSendPacket(packet, length, hostObject);
}

}  // namespace zqm
