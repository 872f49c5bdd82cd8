#pragma once
// SFileServer: the serving side of file transfer on one connection. It
// answers listing requests (0x303), file requests (0x307, the data then
// flowing through the send pump SendFileChunks), deletions in the two log
// shares (0x30B), pings (0x30C) and a receiver's abandon (0x301 code 3),
// for the shares of a given SShareList whose folders lie under a given base
// folder. It knows nothing of the agent's globals: the agent and
// zqm-manager both serve through it.
//
// Only what lies inside a share is served (see SharePath.h). Data is read
// straight into large packets; at most 262144 bytes wait in the
// connection's send queue and at most 64 sends are in flight.
//
// Refused requests and files cut short are logged through a SRefusalLog
// (its own, or the one of the connection set with SetRefusalLog), so a peer
// cannot make the log grow without bound.
//
// Threads: every call is made under the connection's transfer lock (the
// caller holds it), on the thread that runs the application callbacks.
// Listings hold the share list's lock; they read every time by full path
// and leave the process's current directory alone (other threads rely on
// it). Owns: the file being sent, only while one is being sent (an idle
// server holds no buffer).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "agent/protocol/TransferMessages.h"
#include "agent/transfer/SRefusalLog.h"

namespace zqm {

class SLog;
class SSession;
class SShareList;
struct SServeCounters;

class SFileServer {
public:
    static constexpr std::uint32_t kMaxQueuedBytes = 262144;
    static constexpr std::int32_t kMaxSendsInFlight = 64;
    static constexpr std::uint64_t kMaxListedFileSize = 1073741824;

    // baseFolder must outlive the server (the agent's working directory).
    SFileServer(SSession& session, SShareList& shares, const char* baseFolder);
    ~SFileServer();
    SFileServer(const SFileServer&) = delete;
    SFileServer& operator=(const SFileServer&) = delete;

    void SetLog(SLog* log) {
        m_log = log;
        m_ownRefusals.SetLog(log);
    }
    // The connection's refusal log, shared with its fetching side; it must
    // outlive the server.
    void SetRefusalLog(SRefusalLog* refusals) { m_refusals = refusals; }
    void SetCounters(SServeCounters* counters) { m_counters = counters; }

    // Handles 0x303, 0x307, 0x30B, 0x30C and 0x301 code 3; false for any
    // other body (left to the fetching side).
    bool Handle(const wire::MessageBody& body);
    // The send pump: queues file data while there is room.
    void SendFileChunks();
    // The connection was reset: the file being sent is closed.
    void Reset();

    bool IsSending() const { return m_sending != nullptr; }

private:
    // The read buffer of a file being sent (reads of this size).
    static constexpr std::size_t kReadBuffer = 65536;
    struct Sending {
        std::FILE* file = nullptr;
        std::unique_ptr<char[]> buffer;  // the file's own
        std::string path;
        std::uint64_t bytes = 0;
    };
    enum class Chunk { kMore, kDone };

    void ServeListRequest(const wire::MessageBody& body);
    void ServeFileRequest(const wire::MessageBody& body);
    void ServeDeleteRequest(const wire::MessageBody& body);
    bool SendFolderListing(const std::string& canonical, const std::string& folder,
                           const std::string& shareRoot);
    void SendShareListing();
    Chunk SendOneChunk();
    void StopSending(bool completed, const char* reason);
    void Send(const std::uint8_t* body, std::size_t size);
    void SendError(std::uint8_t code);

    SSession& m_session;
    SShareList& m_shares;
    const char* m_baseFolder;
    SLog* m_log = nullptr;
    SServeCounters* m_counters = nullptr;
    SRefusalLog m_ownRefusals;
    SRefusalLog* m_refusals = &m_ownRefusals;
    std::unique_ptr<Sending> m_sending;
};

}  // namespace zqm
