#pragma once
// Fixed addresses of code and data in the one build of the game server
// zq_game that the extension serves.
#include <cstdint>

namespace zqm::host {

constexpr std::uint32_t kChatPlace = 0x4F6270;          // patched: cmp eax,2 / jne 0x4F627C
constexpr std::uint32_t kChatContinueEqual = 0x4F6275;  // host goes on here when EAX == 2
constexpr std::uint32_t kChatContinueOther = 0x4F627C;  // and here when EAX != 2
constexpr std::uint32_t kFindPlayer = 0x414CC0;         // player object by number, or 0
constexpr std::uint32_t kSendToPlayer = 0x4ED0E0;       // player object: send a packet
constexpr std::uint32_t kSendPacket = 0x419120;         // host object: take a packet over
constexpr std::uint32_t kHostObjectWord = 0x587960;     // host object pointer, 0 while none

// The five bytes the host has at the chat place: cmp eax,2 ; jne +7.
constexpr std::uint8_t kChatPlaceBytes[5] = {0x83, 0xF8, 0x02, 0x75, 0x07};

}  // namespace zqm::host
