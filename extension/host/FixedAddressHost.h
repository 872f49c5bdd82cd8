#pragma once
// FixedAddressHost: the game server's routines and data word, reached at
// their fixed addresses with the calling conventions the host uses.
// 32-bit x86 only.
//
// Threads: the chat calls run on the host thread that handles the chat
// line; the name-colour calls run on the extension's thread.
// Owns: nothing.
#include "extension/chat/ChatCommand.h"
#include "extension/namecolour/NameColourRound.h"

namespace zqm {

class FixedAddressHost final : public ChatHost, public NameColourHost {
public:
    // 0x414CC0 with the number as its one stack argument; the player in EAX.
    void* FindPlayer(int number) override;
    // 0x4ED0E0 with the player in ECX, then the packet's address and length
    // on the stack (the address pushed last); the routine removes them.
    void SendToPlayer(void* player, const std::uint8_t* packet, std::size_t length) override;
    // The word at 0x587960.
    std::uint32_t HostObject() override;
    // 0x419120 with the packet in ECX, its length in EAX and the host object
    // in ESI; nothing on the stack.
    void SendNameColours(const std::uint8_t* packet, std::uint32_t length,
                         std::uint32_t hostObject) override;
};

}  // namespace zqm
