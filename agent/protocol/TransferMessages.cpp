/*
 * Builds and reads the file-transfer bodies, whose paths and names carry a one-byte length.
 * Builders check that length before allocating and signal refusal with an empty vector or false.
 * Readers confirm that the length byte and the bytes it announces lie inside the body before they
 * copy text out.
 */
#include "agent/protocol/TransferMessages.h"

#include <cstring>

namespace zqm::wire {

namespace {

// The length byte sits just before the path, at head - 1. A three-character path gets length 4 and
// a body of head + 4 bytes. An embedded NUL is refused because ReadPath would stop there and see a
// different path.
std::vector<std::uint8_t> WithPath(std::uint16_t type, std::size_t head, std::string_view path) {
    if (path.size() > kMaxWirePath || path.find('\0') != std::string_view::npos) return {};
    std::vector<std::uint8_t> b(head + path.size() + 1, 0);
    PutU16(b.data(), type);
    b[head - 1] = static_cast<std::uint8_t>(path.size() + 1);
    std::memcpy(b.data() + head, path.data(), path.size());
    return b;
}

}  // namespace

std::vector<std::uint8_t> PathMessage(std::uint16_t type, std::string_view path) {
    return WithPath(type, kPathMessageHead, path);
}

std::vector<std::uint8_t> FileMessage(std::uint16_t type, std::string_view path) {
    return WithPath(type, kFileMessageHead, path);
}

bool ReadPath(const MessageBody& body, std::size_t lengthOffset, std::string& out) {
    if (!body.Holds(lengthOffset + 1)) return false;
    const std::size_t length = body.U8(lengthOffset);
    if (!body.Holds(lengthOffset + 1 + length)) return false;
    out.assign(body.Text(lengthOffset + 1, length));
    return true;
}

// The offset moves only after a complete entry was read, so a failed call leaves it at the entry
// that did not fit.
bool ReadListEntry(const MessageBody& body, std::size_t& offset, FileListEntry& out) {
    if (!body.Holds(offset + kEntryHead)) return false;
    const std::size_t length = body.U8(offset + 5);
    if (!body.Holds(offset + kEntryHead + length)) return false;
    out.kind = body.U8(offset);
    out.time = body.U32(offset + 1);
    out.name.assign(body.Text(offset + kEntryHead, length));
    offset += kEntryHead + length;
    return true;
}

ListingBuilder::ListingBuilder() {
    // Room for the worst case: 1499 bytes of entries are not yet full, and one more entry adds at
    // most 6 + 255, giving 1763 with the three head bytes, within the 1764 reserved.
    m_body.reserve(kListingFill + kEntryHead + kMaxWirePath + 4);
    m_body.resize(3, 0);
    PutU16(m_body.data(), kListEntries);
}

bool ListingBuilder::Append(std::uint8_t kind, std::uint32_t time, std::string_view name) {
    if (name.size() > kMaxWirePath || m_count == 255) return false;
    const std::size_t at = m_body.size();
    m_body.resize(at + kEntryHead + name.size() + 1, 0);
    m_body[at] = kind;
    PutU32(m_body.data() + at + 1, time);
    m_body[at + 5] = static_cast<std::uint8_t>(name.size() + 1);
    std::memcpy(m_body.data() + at + kEntryHead, name.data(), name.size());
    ++m_count;
    return true;
}

std::vector<std::uint8_t> ListingBuilder::Take() {
    std::vector<std::uint8_t> body;
    // The swap leaves m_body empty, so the resize below writes a fresh zeroed head.
    body.swap(m_body);
    body[2] = m_count;
    m_count = 0;
    m_body.reserve(kListingFill + kEntryHead + kMaxWirePath + 4);
    m_body.resize(3, 0);
    PutU16(m_body.data(), kListEntries);
    return body;
}

}  // namespace zqm::wire
