#pragma once
// The management protocol's messages: type codes, body sizes and field
// offsets, and the one reader and writer of message bodies that the agent,
// zqm-manager and the tests all use, so that no offset is written twice.
//
// A body is what follows a frame's 16-bit length: the 16-bit little-endian
// type code, then the payload. Text fields have a fixed size and are
// NUL-terminated within it; bytes after the NUL are sent as zero.
//
// Threads: no shared state. Owns nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqm::wire {

// Type codes.
inline constexpr std::uint16_t kUpdateRequest = 0x201;
inline constexpr std::uint16_t kUpdateResult = 0x202;
inline constexpr std::uint16_t kTransferError = 0x301;
inline constexpr std::uint16_t kListRequest = 0x303;
inline constexpr std::uint16_t kListHeader = 0x304;
inline constexpr std::uint16_t kListEntries = 0x305;
inline constexpr std::uint16_t kListEnd = 0x306;
inline constexpr std::uint16_t kFileRequest = 0x307;
inline constexpr std::uint16_t kFileAnnounce = 0x308;
inline constexpr std::uint16_t kFileData = 0x309;
inline constexpr std::uint16_t kFileEnd = 0x30A;
inline constexpr std::uint16_t kDeleteLog = 0x30B;
inline constexpr std::uint16_t kPing = 0x30C;
inline constexpr std::uint16_t kPingAnswer = 0x30D;
inline constexpr std::uint16_t kServiceControl = 0x401;
inline constexpr std::uint16_t kServiceState = 0x402;
inline constexpr std::uint16_t kUpdateFlag = 0x403;
inline constexpr std::uint16_t kConsoleCommand = 0x501;
inline constexpr std::uint16_t kConsoleAnswer = 0x502;
inline constexpr std::uint16_t kClearUpdateList = 0x601;
inline constexpr std::uint16_t kAddUpdateItem = 0x602;
inline constexpr std::uint16_t kRemoveUpdateItem = 0x603;
inline constexpr std::uint16_t kClearServiceList = 0x604;
inline constexpr std::uint16_t kAddGameServer = 0x605;
inline constexpr std::uint16_t kRemoveService = 0x606;

inline constexpr std::size_t kTypeSize = 2;
inline constexpr std::size_t kNameField = 256;

// 0x401 and 0x402: type, service name (256), then one byte at 258.
inline constexpr std::size_t kServiceNameOffset = 2;
inline constexpr std::size_t kServiceByteOffset = 258;
inline constexpr std::size_t kServiceMessageSize = 259;
// 0x603, 0x605, 0x606: type and one key or name of 256 bytes.
inline constexpr std::size_t kKeyMessageSize = 258;
// 0x602: type, key, remote path, local folder (256 each).
inline constexpr std::size_t kItemKeyOffset = 2;
inline constexpr std::size_t kItemRemoteOffset = 258;
inline constexpr std::size_t kItemLocalOffset = 514;
inline constexpr std::size_t kUpdateItemSize = 770;
// 0x501: type, service name, command length (u16) at 258, text at 260.
// 0x502: the same head, then an answer field of 1024 bytes.
inline constexpr std::size_t kConsoleLengthOffset = 258;
inline constexpr std::size_t kConsoleTextOffset = 260;
inline constexpr std::size_t kConsoleTextField = 1024;
inline constexpr std::size_t kConsoleAnswerSize = 1284;
// The longest command a 0x501 can carry in one frame (the agent itself takes
// commands below 1024 bytes only).
inline constexpr std::size_t kMaxConsoleCommandInFrame = 2046 - kConsoleTextOffset;
// 0x202, 0x403, 0x301: type and one byte.
inline constexpr std::size_t kByteMessageSize = 3;

// States carried by 0x402.
inline constexpr std::uint8_t kStateRunning = 3;
inline constexpr std::uint8_t kStateStopped = 4;
inline constexpr std::uint8_t kStateNotInstalled = 5;
inline constexpr std::uint8_t kStateStopping = 6;
// The state as a word for people: "running", "stopped", "not installed",
// "stopping", or "state N" for a code outside the table.
std::string StateWord(std::uint8_t state);

// A received body, read only within its bytes.
class MessageBody {
public:
    MessageBody(const void* data, std::size_t size)
        : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}

    std::size_t Size() const { return m_size; }
    const std::uint8_t* Data() const { return m_data; }
    // True when the body holds at least n bytes.
    bool Holds(std::size_t n) const { return m_size >= n; }
    // The type code, 0 when the body has fewer than two bytes.
    std::uint16_t Type() const;
    // Fixed-width reads; 0 for a field that lies beyond the body.
    std::uint8_t U8(std::size_t offset) const;
    std::uint16_t U16(std::size_t offset) const;
    std::uint32_t U32(std::size_t offset) const;
    // The text of a field of fieldSize bytes: up to its first NUL, or the
    // whole field when it holds none, and never past the end of the body.
    std::string_view Text(std::size_t offset, std::size_t fieldSize) const;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// Writes a text into a field: at most fieldSize - 1 bytes, a NUL, zeros.
void PutText(std::uint8_t* field, std::size_t fieldSize, std::string_view text);
void PutU16(std::uint8_t* at, std::uint16_t value);
void PutU32(std::uint8_t* at, std::uint32_t value);

// Bodies of fixed size.
std::array<std::uint8_t, kTypeSize> TypeOnly(std::uint16_t type);
std::array<std::uint8_t, kByteMessageSize> ByteMessage(std::uint16_t type, std::uint8_t value);
std::array<std::uint8_t, kServiceMessageSize> ServiceMessage(std::uint16_t type,
                                                             std::string_view name,
                                                             std::uint8_t value);
std::array<std::uint8_t, kKeyMessageSize> KeyMessage(std::uint16_t type, std::string_view key);
std::array<std::uint8_t, kUpdateItemSize> UpdateItemMessage(std::string_view key,
                                                            std::string_view remotePath,
                                                            std::string_view localFolder);
// 0x502: the answer text is cut to 1023 bytes; answerLength is sent as given.
std::array<std::uint8_t, kConsoleAnswerSize> ConsoleAnswer(std::string_view name,
                                                           std::uint16_t answerLength,
                                                           std::string_view text);
// 0x501 with a command of command.size() bytes (the caller keeps it below
// 1024 for the agent to take it).
std::vector<std::uint8_t> ConsoleCommand(std::string_view name, std::string_view command);

}  // namespace zqm::wire
