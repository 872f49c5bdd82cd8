#pragma once
// The file-transfer messages (0x301 to 0x30D): their layouts, the listing
// entry, and the readers and writers that the agent, zqm-manager and the
// tests all use.
//
//   0x301  type, code (u8)                                   3 bytes
//   0x303  type, L (u8), path of L bytes with its NUL        3 + L
//   0x304  type, L (u8), canonical path with its NUL         3 + L
//   0x305  type, count (u8), count listing entries
//   0x306  type                                              2 bytes
//   0x307  type, reserved u32 (0), L (u8), path with NUL     7 + L
//   0x308  type, u32 0, L (u8), path as requested            7 + L
//   0x309  type, 1 to 2044 data bytes
//   0x30A  type                                              2 bytes
//   0x30B  type, L (u8), path with its NUL                   3 + L
// A listing entry: kind (u8: 0 folder, 1 file), packed time (u32), name
// length L (u8, NUL included), name with its NUL.
//
// L is one byte and counts the NUL, so a path on the wire holds at most
// 254 characters: a longer path is refused by the builders (empty result),
// never cut into another path.
//
// Threads: no shared state. Owns nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/protocol/ManagementMessages.h"

namespace zqm::wire {

// 0x301 codes.
inline constexpr std::uint8_t kCannotSendFile = 1;
inline constexpr std::uint8_t kCannotList = 2;
inline constexpr std::uint8_t kAbandonFile = 3;

inline constexpr std::uint8_t kEntryFolder = 0;
inline constexpr std::uint8_t kEntryFile = 1;
inline constexpr std::size_t kEntryHead = 6;        // kind, time, length
inline constexpr std::size_t kMaxWirePath = 254;    // characters, NUL not counted
inline constexpr std::size_t kFileChunk = 2044;     // data bytes of a full 0x309
inline constexpr std::size_t kFileDataHead = 4;     // frame length and type before the data
inline constexpr std::size_t kListingFill = 1500;   // a 0x305 is sent once its entries reach this
inline constexpr std::size_t kPathMessageHead = 3;  // 0x303, 0x304, 0x30B: type, L
inline constexpr std::size_t kFileMessageHead = 7;  // 0x307, 0x308: type, u32, L

struct FileListEntry {
    std::uint8_t kind = kEntryFile;
    std::uint32_t time = 0;
    std::string name;
};

// 0x303, 0x304 or 0x30B with a path; empty when the path does not fit.
std::vector<std::uint8_t> PathMessage(std::uint16_t type, std::string_view path);
// 0x307 or 0x308 with a path; empty when the path does not fit.
std::vector<std::uint8_t> FileMessage(std::uint16_t type, std::string_view path);

// The path of a 0x303, 0x304 or 0x30B (offset 2) or of a 0x307 or 0x308
// (offset 6): the text of the L bytes after the length byte, up to the first
// NUL. False when the length byte or the L bytes lie beyond the body.
bool ReadPath(const MessageBody& body, std::size_t lengthOffset, std::string& out);
inline bool ReadPathMessage(const MessageBody& body, std::string& out) {
    return ReadPath(body, 2, out);
}
inline bool ReadFileMessage(const MessageBody& body, std::string& out) {
    return ReadPath(body, 6, out);
}

// Reads the entries of a 0x305 in order, calling visit(entry) for each; the
// reading stops at the first entry that does not lie wholly inside the body.
// Returns the number of entries read.
template <class Visit>
int ReadListEntries(const MessageBody& body, Visit&& visit);

// Builds 0x305 bodies: entries are appended until the entries reach
// kListingFill bytes, then the body is taken and a new one begun.
class ListingBuilder {
public:
    ListingBuilder();
    // False when the name is longer than 254 characters (not appended).
    bool Append(std::uint8_t kind, std::uint32_t time, std::string_view name);
    bool Full() const { return m_body.size() - 3 >= kListingFill || m_count == 255; }
    bool Empty() const { return m_count == 0; }
    // The body with its count set; the builder starts a new body.
    std::vector<std::uint8_t> Take();

private:
    std::vector<std::uint8_t> m_body;
    std::uint8_t m_count = 0;
};

// ----------------------------------------------------------------------------

bool ReadListEntry(const MessageBody& body, std::size_t& offset, FileListEntry& out);

template <class Visit>
int ReadListEntries(const MessageBody& body, Visit&& visit) {
    const int count = body.U8(2);
    std::size_t offset = 3;
    int read = 0;
    FileListEntry entry;
    while (read < count && ReadListEntry(body, offset, entry)) {
        visit(entry);
        ++read;
    }
    return read;
}

}  // namespace zqm::wire
