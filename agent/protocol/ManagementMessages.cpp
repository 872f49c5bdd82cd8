#include "agent/protocol/ManagementMessages.h"

#include <algorithm>
#include <cstring>

namespace zqm::wire {

std::string StateWord(std::uint8_t state) {
    switch (state) {
        case kStateRunning:
            return "running";
        case kStateStopped:
            return "stopped";
        case kStateNotInstalled:
            return "not installed";
        case kStateStopping:
            return "stopping";
        default:
            return "state " + std::to_string(state);
    }
}

std::uint16_t MessageBody::Type() const { return U16(0); }

std::uint8_t MessageBody::U8(std::size_t offset) const {
    return Holds(offset + 1) ? m_data[offset] : 0;
}

// A field cut off by the end counts as missing: at offset 258 of a 259-byte body the result is 0,
// not the one byte present. The low byte comes first, so 01 02 reads as 0x0201.
std::uint16_t MessageBody::U16(std::size_t offset) const {
    if (!Holds(offset + 2)) return 0;
    return static_cast<std::uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
}

std::uint32_t MessageBody::U32(std::size_t offset) const {
    if (!Holds(offset + 4)) return 0;
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts it up, which makes the result independent of the
    // machine's byte order.
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_data[offset + static_cast<std::size_t>(i)];
    return v;
}

std::string_view MessageBody::Text(std::size_t offset, std::size_t fieldSize) const {
    if (offset >= m_size) return {};
    const std::size_t span = std::min(fieldSize, m_size - offset);
    const auto* begin = reinterpret_cast<const char*>(m_data + offset);
    const void* nul = std::memchr(begin, 0, span);
    const std::size_t n =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : span;
    return {begin, n};
}

// Longer text is cut without notice: a 256-byte field takes 255 bytes. The memset supplies the NUL
// and also clears whatever the field held before.
void PutText(std::uint8_t* field, std::size_t fieldSize, std::string_view text) {
    if (fieldSize == 0) return;
    const std::size_t n = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, fieldSize - n);
}

void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, kTypeSize> TypeOnly(std::uint16_t type) {
    std::array<std::uint8_t, kTypeSize> b{};
    PutU16(b.data(), type);
    return b;
}

std::array<std::uint8_t, kByteMessageSize> ByteMessage(std::uint16_t type, std::uint8_t value) {
    std::array<std::uint8_t, kByteMessageSize> b{};
    PutU16(b.data(), type);
    b[2] = value;
    return b;
}

std::array<std::uint8_t, kServiceMessageSize> ServiceMessage(std::uint16_t type,
                                                             std::string_view name,
                                                             std::uint8_t value) {
    std::array<std::uint8_t, kServiceMessageSize> b{};
    PutU16(b.data(), type);
    PutText(b.data() + kServiceNameOffset, kNameField, name);
    b[kServiceByteOffset] = value;
    return b;
}

std::array<std::uint8_t, kKeyMessageSize> KeyMessage(std::uint16_t type, std::string_view key) {
    std::array<std::uint8_t, kKeyMessageSize> b{};
    PutU16(b.data(), type);
    PutText(b.data() + 2, kNameField, key);
    return b;
}

std::array<std::uint8_t, kUpdateItemSize> UpdateItemMessage(std::string_view key,
                                                            std::string_view remotePath,
                                                            std::string_view localFolder) {
    std::array<std::uint8_t, kUpdateItemSize> b{};
    PutU16(b.data(), kAddUpdateItem);
    PutText(b.data() + kItemKeyOffset, kNameField, key);
    PutText(b.data() + kItemRemoteOffset, kNameField, remotePath);
    PutText(b.data() + kItemLocalOffset, kNameField, localFolder);
    return b;
}

std::array<std::uint8_t, kConsoleAnswerSize> ConsoleAnswer(std::string_view name,
                                                           std::uint16_t answerLength,
                                                           std::string_view text) {
    std::array<std::uint8_t, kConsoleAnswerSize> b{};
    PutU16(b.data(), kConsoleAnswer);
    PutText(b.data() + kServiceNameOffset, kNameField, name);
    PutU16(b.data() + kConsoleLengthOffset, answerLength);
    PutText(b.data() + kConsoleTextOffset, kConsoleTextField, text);
    return b;
}

std::vector<std::uint8_t> ConsoleCommand(std::string_view name, std::string_view command) {
    std::vector<std::uint8_t> b(kConsoleTextOffset + command.size(), 0);
    PutU16(b.data(), kConsoleCommand);
    PutText(b.data() + kServiceNameOffset, kNameField, name);
    PutU16(b.data() + kConsoleLengthOffset, static_cast<std::uint16_t>(command.size()));
    if (!command.empty())
        std::memcpy(b.data() + kConsoleTextOffset, command.data(), command.size());
    return b;
}

}  // namespace zqm::wire
