/*
 * Turns one chat line into a packet for one player: the line is parsed, the player is looked up by
 * number, and the notice is built and sent only if both succeed. The Read helpers share a cursor
 * passed by reference and move it past what they took, so they have to be called in the order of
 * the fields.
 */
#include "extension/chat/ChatCommand.h"

#include <cstring>

namespace zqm {

namespace {

constexpr char kCommand[] = "/ntplayer ";
// sizeof counts the NUL, so one is taken off, leaving 10 characters. The trailing blank is among
// them, so "/ntplayers 5 hi" is not the command.
constexpr std::size_t kCommandLength = sizeof kCommand - 1;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipSpace(const char* p) {
    while (*p != '\0' && IsSpace(*p)) ++p;
    return p;
}

// "%s" into a buffer of kChatFieldSize: false (and the buffer empty) when the
// word is longer than 259 characters or missing.
bool ReadWord(const char*& p, char* out) {
    p = SkipSpace(p);
    const char* start = p;
    while (*p != '\0' && !IsSpace(*p)) ++p;
    const std::size_t length = static_cast<std::size_t>(p - start);
    if (length == 0 || length >= kChatFieldSize) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, start, length);
    out[length] = '\0';
    return true;
}

// "%d": optional sign and decimal digits; the value wraps to 32 bits.
bool ReadNumber(const char*& p, int* out) {
    p = SkipSpace(p);
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    // Without a digit neither *out nor the cursor's place after the blanks changes, so the number
    // stays 0 and the command is refused later.
    if (*q < '0' || *q > '9') return false;
    std::uint32_t value = 0;
    while (*q >= '0' && *q <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(*q - '0');
        ++q;
    }
    *out = static_cast<int>(negative ? 0u - value : value);
    p = q;
    return true;
}

// "%[^\n]" into a buffer of kChatFieldSize: at least one character; false
// (and the buffer empty) when the run is longer than 259 characters.
bool ReadRestOfLine(const char*& p, char* out) {
    const char* start = p;
    while (*p != '\0' && *p != '\n') ++p;
    const std::size_t length = static_cast<std::size_t>(p - start);
    if (length == 0 || length >= kChatFieldSize) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, start, length);
    out[length] = '\0';
    return true;
}

}  // namespace

bool ParseChatCommand(const char* text, ChatCommand* out) {
    *out = ChatCommand{};
    if (text == nullptr || text[0] == '\0') return false;
    if (std::strncmp(text, kCommand, kCommandLength) != 0) return false;

    char word[kChatFieldSize] = {};
    const char* p = text;
    // The first word is the command itself, read only to move past it. The number ends at its
    // first non-digit, so "/ntplayer 5hi" gives 5 and "hi".
    if (ReadWord(p, word) && ReadNumber(p, &out->number)) {
        p = SkipSpace(p);
        ReadRestOfLine(p, out->message);
    }
    // This test also covers the ignored result of ReadRestOfLine, which leaves the message empty
    // when it fails. A negative number passes, as only 0 is refused.
    return out->number != 0 && out->message[0] != '\0';
}

std::size_t BuildChatNotice(const char* message, std::uint8_t* out) {
    std::size_t textLength = std::strlen(message);
    // Cuts a longer text to 259 characters, so the packet never exceeds kChatNoticeMax.
    if (textLength >= kChatFieldSize) textLength = kChatFieldSize - 1;
    const std::size_t withNul = textLength + 1;
    // Both header fields go low byte first. For "hi" the packet is 06 F1 03 00, then 'h', 'i' and
    // 0: the length field says 3 and the function returns 7.
    out[0] = static_cast<std::uint8_t>(kChatNoticeCode & 0xFF);
    out[1] = static_cast<std::uint8_t>(kChatNoticeCode >> 8);
    out[2] = static_cast<std::uint8_t>(withNul & 0xFF);
    out[3] = static_cast<std::uint8_t>(withNul >> 8);
    std::memcpy(out + 4, message, textLength);
    out[4 + textLength] = 0;
    return withNul + 4;
}

void HandleChatLine(const char* text, ChatHost& host) {
    ChatCommand command;
    if (!ParseChatCommand(text, &command)) return;
    void* player = host.FindPlayer(command.number);
    if (player == nullptr) return;
    std::uint8_t packet[kChatNoticeMax];
    const std::size_t length = BuildChatNotice(command.message, packet);
    host.SendToPlayer(player, packet, length);
}

}  // namespace zqm
