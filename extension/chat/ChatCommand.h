#pragma once
// The chat command "/ntplayer <number> <message>": recognising a chat line,
// reading its fields, building the 0xF106 chat notice packet, and handing it
// to the player through the host.
//
// Threads: runs on whichever host thread reaches the patched chat place;
// uses only its own stack (no heap, no shared state).
#include <cstddef>
#include <cstdint>

namespace zqm {

constexpr std::uint16_t kChatNoticeCode = 0xF106;
constexpr std::size_t kChatFieldSize = 260;                 // both text fields, NUL included
constexpr std::size_t kChatNoticeMax = 4 + kChatFieldSize;  // 264 bytes

struct ChatCommand {
    int number = 0;
    char message[kChatFieldSize] = {};
};

// True when the text is the command with a non-zero number and a non-empty
// message. The text must start with "/ntplayer " (exact case, trailing
// space); the fields are read as "%s %d %[^\n]" where a text field longer
// than 259 characters fails the read at that field and leaves it empty.
bool ParseChatCommand(const char* text, ChatCommand* out);

// Writes the chat notice for a NUL-terminated message of at most 259
// characters into out (room for kChatNoticeMax bytes): code 0xF106, the
// length L of the message with its NUL, then the message and its NUL.
// Returns the packet length L + 4.
std::size_t BuildChatNotice(const char* message, std::uint8_t* out);

// What the handler needs from the host.
class ChatHost {
public:
    virtual ~ChatHost() = default;
    // The player object the host knows by this number, or nullptr.
    virtual void* FindPlayer(int number) = 0;
    // Sends a packet to the player.
    virtual void SendToPlayer(void* player, const std::uint8_t* packet, std::size_t length) = 0;
};

// Handles one chat line: when it is the command and the host knows the
// player, sends the chat notice to that player; otherwise does nothing.
void HandleChatLine(const char* text, ChatHost& host);

}  // namespace zqm
