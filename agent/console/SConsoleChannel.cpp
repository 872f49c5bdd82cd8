#include "agent/console/SConsoleChannel.h"

#include <cstring>

#include "common/named/GlobalObjects.h"

namespace zqm {

namespace {

std::string ObjectName(const std::string& name, const char* suffix) { return name + suffix; }

// A fixed byte order keeps the field independent of the machine: 258 is stored as 2, 1, 0, 0.
void StoreLittleEndian32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

std::uint32_t LoadLittleEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Only Failed counts as a failure; Open treats every other result alike.
bool Opened(platform::OpenResult result) { return result != platform::OpenResult::Failed; }

}  // namespace

std::string SConsoleChannel::BlockName(const std::string& name) {
    return ObjectName(name, "_SM_SShareMem");
}
std::string SConsoleChannel::CommandReadyName(const std::string& name) {
    return ObjectName(name, "_SM_IOCS_ECS_SEvent");
}
std::string SConsoleChannel::CommandAnsweredName(const std::string& name) {
    return ObjectName(name, "_SM_IOCS_ESC_SEvent");
}
std::string SConsoleChannel::ServerMessageReadyName(const std::string& name) {
    return ObjectName(name, "_SM_IOSC_ESC_SEvent");
}
std::string SConsoleChannel::ServerMessageTakenName(const std::string& name) {
    return ObjectName(name, "_SM_IOSC_ECS_SEvent");
}

SConsoleChannel::~SConsoleChannel() { Close(); }

bool SConsoleChannel::Open(const char* name, std::size_t blockSize, ConsoleSide side) {
    Close();
    m_side = side;
    const std::string base = name != nullptr ? name : "";
    if (blockSize == 0) return false;
    if (!Opened(CreateGlobalSharedMemory(BlockName(base).c_str(), blockSize, m_block)))
        return false;
    if (!Opened(CreateGlobalEvent(ServerMessageReadyName(base).c_str(), m_serverMessageReady)))
        return false;
    if (!Opened(CreateGlobalEvent(ServerMessageTakenName(base).c_str(), m_serverMessageTaken)))
        return false;
    if (!Opened(CreateGlobalEvent(CommandAnsweredName(base).c_str(), m_commandAnswered)))
        return false;
    if (!Opened(CreateGlobalEvent(CommandReadyName(base).c_str(), m_commandReady))) return false;
    return true;
}

void SConsoleChannel::Close() {
    // Each object skips the release when it holds no handle.
    m_serverMessageReady.Close();
    m_serverMessageTaken.Close();
    m_commandAnswered.Close();
    m_commandReady.Close();
    m_block.Close();
}

std::uint8_t* SConsoleChannel::Block() const {
    return m_block.IsOpen() ? static_cast<std::uint8_t*>(m_block.Data()) : nullptr;
}

std::size_t SConsoleChannel::BlockSize() const { return m_block.IsOpen() ? m_block.Size() : 0; }

bool SConsoleChannel::Write(std::size_t offset, const void* data, std::size_t length) {
    std::uint8_t* block = Block();
    if (block == nullptr) return false;
    const std::size_t size = BlockSize();
    if (offset > size || length > size - offset || (length != 0 && data == nullptr)) return false;
    platform::NamedEvent& signal =
        m_side == ConsoleSide::Agent ? m_commandReady : m_serverMessageReady;
    platform::NamedEvent& reply =
        m_side == ConsoleSide::Agent ? m_commandAnswered : m_serverMessageTaken;
    if (!signal.IsOpen() || !reply.IsOpen()) return false;

    if (length != 0) std::memcpy(block + offset, data, length);
    // A reply that arrived after an earlier write had given up must not be
    // taken for the reply to this one.
    reply.Reset();
    signal.Set();
    if (reply.Wait(kWaitMs) == platform::WaitResult::Signalled) return true;
    // Withdraw the request so that a peer starting late does not take it.
    signal.Reset();
    return false;
}

bool SConsoleChannel::ReadRecord(std::uint32_t* lengthField, char* text,
                                 std::size_t textSize) const {
    const std::uint8_t* block = Block();
    const std::size_t size = BlockSize();
    if (block == nullptr || size < kRecordHeader) return false;
    if (lengthField != nullptr) *lengthField = LoadLittleEndian32(block);
    if (text != nullptr && textSize != 0) {
        const std::size_t room = size - kRecordHeader;
        std::size_t n = 0;
        while (n < room && n + 1 < textSize && block[kRecordHeader + n] != 0) ++n;
        std::memcpy(text, block + kRecordHeader, n);
        text[n] = '\0';
    }
    return true;
}

bool SConsoleChannel::ReadRecord(std::uint32_t* lengthField, std::string* text) const {
    const std::uint8_t* block = Block();
    const std::size_t size = BlockSize();
    if (block == nullptr || size < kRecordHeader) return false;
    if (lengthField != nullptr) *lengthField = LoadLittleEndian32(block);
    if (text != nullptr) {
        const char* start = reinterpret_cast<const char*>(block + kRecordHeader);
        const std::size_t room = size - kRecordHeader;
        // The search is bounded by the block, because the text may fill it without a NUL; then all
        // of the room is taken.
        const void* nul = std::memchr(start, 0, room);
        text->assign(start, nul != nullptr ? static_cast<const char*>(nul) - start : room);
    }
    return true;
}

bool SConsoleChannel::PutRecord(std::uint32_t lengthField, const char* text,
                                std::size_t textLength) {
    std::uint8_t* block = Block();
    const std::size_t size = BlockSize();
    if (block == nullptr || size < kRecordHeader + 1) return false;
    const std::size_t room = size - kRecordHeader - 1;
    const std::size_t n = textLength < room ? textLength : room;
    StoreLittleEndian32(block, lengthField);
    if (n != 0) std::memcpy(block + kRecordHeader, text, n);
    block[kRecordHeader + n] = 0;
    return true;
}

ConsoleWait SConsoleChannel::WaitCommand(std::uint32_t timeoutMs) {
    if (Block() == nullptr || !m_commandReady.IsOpen()) return ConsoleWait::Failed;
    switch (m_commandReady.Wait(timeoutMs)) {
        case platform::WaitResult::Signalled:
        case platform::WaitResult::Abandoned:
            return ConsoleWait::Command;
        case platform::WaitResult::Timeout:
            return ConsoleWait::Timeout;
        case platform::WaitResult::Failed:
            break;
    }
    return ConsoleWait::Failed;
}

bool SConsoleChannel::Answer(const char* text, std::size_t textLength) {
    const std::size_t size = BlockSize();
    if (size < kRecordHeader + 1) return false;
    const std::size_t room = size - kRecordHeader - 1;
    // Cut here as well as in PutRecord, so that the length field describes the stored text: five
    // characters give 6, with the NUL counted.
    const std::size_t n = textLength < room ? textLength : room;
    if (!PutRecord(static_cast<std::uint32_t>(n + 1), text, n)) return false;
    return SetCommandAnswered();
}

// Usable alone after PutRecord, when the record's length field is not to be the one Answer
// computes. Until this event is set, the agent's Write keeps waiting, up to kWaitMs.
bool SConsoleChannel::SetCommandAnswered() {
    if (!m_commandAnswered.IsOpen()) return false;
    return m_commandAnswered.Set();
}

}  // namespace zqm
