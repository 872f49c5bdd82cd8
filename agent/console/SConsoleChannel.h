#pragma once
// SConsoleChannel: the console channel between the agent and one game server
// on the same machine: a named shared block of 2048 bytes and four named
// auto-reset events, all named after the game server's service name.
//
//   shared block      "Global\<name>_SM_SShareMem"         2048 bytes
//   command ready     "Global\<name>_SM_IOCS_ECS_SEvent"  agent sets, server waits
//   command answered  "Global\<name>_SM_IOCS_ESC_SEvent"  server sets, agent waits
//   server msg ready  "Global\<name>_SM_IOSC_ESC_SEvent"  server sets, agent waits
//   server msg taken  "Global\<name>_SM_IOSC_ECS_SEvent"  agent sets, server waits
// A name longer than 248 characters (after formatting) cannot be created,
// and the open fails at that object.
//
// Every object is created or opened, so the agent and the game server may
// start in either order. The record at offset 0 of the block carries a
// command and then its answer: a 32-bit little-endian length (text bytes with
// the terminating NUL) and the NUL-terminated text.
//
// Threads: no lock of its own; the owner sees to it that one channel carries
// one exchange at a time. Owns: its block mapping and its four event handles
// (released by Close or the destructor).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

namespace zqm {

enum class ConsoleSide {
    Agent,       // writes commands, waits for answers
    GameServer,  // waits for commands, answers them; writes server messages
};

enum class ConsoleWait {
    Command,  // a command is ready in the block
    Timeout,
    Failed,  // the channel is not usable
};

class SConsoleChannel {
public:
    static constexpr std::size_t kBlockSize = 2048;
    static constexpr std::uint32_t kWaitMs = 250;
    static constexpr std::size_t kRecordHeader = 4;
    // Longest text of a record that fits the block, not counting its NUL.
    static constexpr std::size_t kMaxRecordText = kBlockSize - kRecordHeader - 1;

    SConsoleChannel() = default;
    ~SConsoleChannel();
    SConsoleChannel(const SConsoleChannel&) = delete;
    SConsoleChannel& operator=(const SConsoleChannel&) = delete;

    // Creates or opens the shared block and then the four events, in the
    // order server message ready, server message taken, command answered,
    // command ready. Stops at the first failure and returns false; what was
    // opened so far stays with the channel (and is released by Close).
    bool Open(const char* name, std::size_t blockSize, ConsoleSide side);
    // Releases every object that is open; absent ones are skipped.
    void Close();

    bool IsMapped() const { return m_block.IsOpen(); }
    ConsoleSide Side() const { return m_side; }
    // The mapped block (nullptr when not mapped) and its size.
    std::uint8_t* Block() const;
    std::size_t BlockSize() const;

    // Copies the data into the block at the offset, signals the peer and
    // waits up to 250 ms for its reply event. On the agent's side that is
    // command ready / command answered; on the game server's side server
    // message ready / server message taken. Without a reply in time the
    // signal is withdrawn (reset) so that a late peer does not take it, and
    // the write returns false. A channel without a block, or data that would
    // not fit the block, gives false without touching anything.
    bool Write(std::size_t offset, const void* data, std::size_t length);

    // The record at offset 0: its length field as written, and its text up to
    // the first NUL, to textSize - 1 characters or to the end of the block,
    // whichever comes first (never past the block). False when not mapped.
    bool ReadRecord(std::uint32_t* lengthField, char* text, std::size_t textSize) const;
    bool ReadRecord(std::uint32_t* lengthField, std::string* text) const;

    // Game server's side: waits up to timeoutMs for command ready.
    ConsoleWait WaitCommand(std::uint32_t timeoutMs);
    // Game server's side: writes the record (length field text + 1, the text
    // cut to kMaxRecordText characters, a NUL) and sets command answered.
    bool Answer(const char* text, std::size_t textLength);
    // Game server's side: sets command answered without touching the block.
    bool SetCommandAnswered();

    // Writes a record into the block at offset 0: the given length field, then
    // the text (cut to kMaxRecordText) and a NUL. No event is touched.
    bool PutRecord(std::uint32_t lengthField, const char* text, std::size_t textLength);

    // Object names of a channel as formatted from the service name; the
    // named-object helpers put "Global\" in front of each.
    static std::string BlockName(const std::string& name);
    static std::string CommandReadyName(const std::string& name);
    static std::string CommandAnsweredName(const std::string& name);
    static std::string ServerMessageReadyName(const std::string& name);
    static std::string ServerMessageTakenName(const std::string& name);

private:
    platform::SharedMemory m_block;
    platform::NamedEvent m_commandReady;
    platform::NamedEvent m_commandAnswered;
    platform::NamedEvent m_serverMessageReady;
    platform::NamedEvent m_serverMessageTaken;
    ConsoleSide m_side = ConsoleSide::Agent;
};

}  // namespace zqm
