#include "tools/manager/ManagerShareServer.h"

#include <chrono>
#include <thread>

#include "agent/protocol/TransferMessages.h"
#include "agent/transfer/STransferEndpoint.h"
#include "common/text/SocketErrorText.h"
#include "net/engine/SEngine.h"
#include "net/framing/SPacket.h"
#include "net/listen/SSessionManager.h"
#include "platform/Socket.h"
#include "platform/SystemError.h"
#include "tools/manager/TerminalText.h"

namespace zqm {

namespace {

// One connection of the agent's fetching side. Every 0x300-family body goes
// to the transfer endpoint; the counters read before and after each step
// tell whether the step refused or cut short what was asked.
class ManagerServingSession final : public SManagedSession {
public:
    ManagerServingSession(ManagerShareServer& server, SShareList& shares, const char* baseFolder,
                          SLog* log)
        : m_server(server), m_transfer(*this, m_transferLock, shares, baseFolder) {
        m_transfer.SetCounters(&server.Counters());
        m_transfer.SetLog(log);
    }

    void OnPacket(SPacket* packet) override {
        const std::uint16_t frame = packet->FrameLength();
        if (frame < 4) return;
        const wire::MessageBody body(packet->Payload(), static_cast<std::size_t>(frame) - 2);
        if ((body.Type() & 0xFF00) != 0x0300) return;
        SServeCounters& c = m_server.Counters();
        const std::uint64_t listings = c.listings.load();
        const std::uint64_t failed = c.filesFailed.load();
        const bool wasSending = !m_sendingPath.empty();
        m_transfer.Handle(body.Data(), body.Size());
        const bool refusedFile = c.filesFailed.load() != failed;
        switch (body.Type()) {
            case wire::kListRequest: {
                const bool refused = c.listings.load() == listings;
                m_server.ListingRequested(refused);
                if (!refused) break;
                std::string path;
                wire::ReadPathMessage(body, path);
                m_server.Note("listing of " + TerminalText(path) +
                              " refused: no such share or folder in the share file");
                break;
            }
            case wire::kFileRequest: {
                std::string path;
                wire::ReadFileMessage(body, path);
                if (refusedFile) {
                    // A refusal leaves the file being sent, if any, going on.
                    m_server.Note("file " + TerminalText(path) +
                                  " refused: not in the shares, or it cannot be read");
                } else if (!wasSending) {
                    m_sendingPath = path;
                    m_sentBefore = c.filesServed.load();
                    TrackEnd();
                }
                break;
            }
            case wire::kTransferError:
                if (refusedFile) CutShort("abandoned by the agent (it could not write it)");
                break;
            default:
                break;
        }
    }

    void OnSendCompleted() override {
        const std::uint64_t failed = m_server.Counters().filesFailed.load();
        m_transfer.OnSendCompleted();
        if (m_server.Counters().filesFailed.load() != failed)
            CutShort("a read error or no packet buffer here");
        TrackEnd();
    }

    // The connection has ended (reason and error as it recorded them): the
    // transfer state goes back to idle, and a file still being sent was cut
    // short.
    void Ended(std::uint32_t reason, std::uint32_t error) {
        const std::uint64_t failed = m_server.Counters().filesFailed.load();
        m_transfer.Reset();
        // The agent ends its side when its run is over, by a close or a
        // reset: a receive that finds the end or the reset is its doing. Any
        // other end (this side's socket aborted, a failed send, the idle
        // check, an overflowing queue) cut the connection under the run.
        const bool byAgent = (reason == kClosePeerClosed || reason == kCloseReceiveFailed) &&
                             error != platform::syserr::kWsaEconnaborted;
        const std::string how = byAgent ? "the agent ended the connection"
                                        : "the connection was cut here (reason " +
                                              std::to_string(reason) + ", " +
                                              SocketErrorText(error) + ")";
        if (m_server.Counters().filesFailed.load() != failed) {
            CutShort(how);
        } else if (!byAgent) {
            m_server.Note("the agent's connection to this file server ended: " + how);
        }
        m_sendingPath.clear();
    }

private:
    // The file being sent has gone whole once the served count moved.
    void TrackEnd() {
        if (!m_sendingPath.empty() && m_server.Counters().filesServed.load() != m_sentBefore)
            m_sendingPath.clear();
    }
    void CutShort(const std::string& why) {
        m_server.Note("file " + TerminalText(m_sendingPath.empty() ? "?" : m_sendingPath) +
                      " cut short: " + why);
        m_sendingPath.clear();
    }

    ManagerShareServer& m_server;
    std::recursive_mutex m_transferLock;
    STransferEndpoint m_transfer;
    std::string m_sendingPath;  // the file being sent, empty when none
    std::uint64_t m_sentBefore = 0;
};

class ManagerServingSessions final : public SSessionManager {
public:
    ManagerServingSessions(ManagerShareServer& server, SShareList& shares,
                           const std::string& baseFolder)
        : m_server(server), m_shares(shares), m_baseFolder(baseFolder) {}
    // Set once, before the engine starts.
    void SetLog(SLog* log) { m_log = log; }

    SManagedSession* CreateSession() override {
        return new ManagerServingSession(m_server, m_shares, m_baseFolder.c_str(), m_log);
    }
    void OnConnected(SManagedSession*) override { m_server.Connected(); }
    void Refused(std::uint32_t address) override { m_server.Refused(address); }
    // Accounted for before the connection is recycled: recycling clears
    // its close reason, and a recycled connection may be handed out again.
    void AcceptedDisconnected(SSession* session) override {
        auto* s = static_cast<ManagerServingSession*>(session);
        s->Ended(s->CloseReason(), s->CloseError());
        m_server.Ended();
        SSessionManager::AcceptedDisconnected(session);
    }

private:
    ManagerShareServer& m_server;
    SShareList& m_shares;
    const std::string& m_baseFolder;
    SLog* m_log = nullptr;
};

}  // namespace

ManagerShareServer::ManagerShareServer(SShareList& shares, std::string baseFolder)
    : m_baseFolder(std::move(baseFolder)),
      m_network(std::make_unique<ManagerServingSessions>(*this, shares, m_baseFolder)) {
    static_cast<ManagerServingSessions&>(m_network.Sessions()).SetLog(&m_network.m_engineLog);
}

ManagerShareServer::~ManagerShareServer() { Stop(); }

// The record relies on the serving engine's one callback at a time.
bool ManagerShareServer::Start(const SShareServerSettings& settings, std::string* error) {
    SEngineSettings engine = ServingEngineSettings(settings);
    engine.addressInUseHint = "is another zqm-manager update serving from this machine?";
    return StartEngine(m_network, engine, error);
}

void ManagerShareServer::Stop() { StopEngine(m_network, 2000); }

ServeRecord ManagerShareServer::Record() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_record;
}

// Polls the record under its lock until done(record) or the time-out.
template <class Done>
bool ManagerShareServer::WaitForRecord(int timeoutMs, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_recordLock);
            if (done(m_record)) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ManagerShareServer::WaitUntilConnectionsEnded(int timeoutMs) {
    return WaitForRecord(timeoutMs, [](const ServeRecord& r) { return r.ended == r.connections; });
}

bool ManagerShareServer::WaitUntilSeen(std::uint32_t seenBefore, int timeoutMs) {
    return WaitForRecord(timeoutMs,
                         [seenBefore](const ServeRecord& r) { return Seen(r) > seenBefore; });
}

void ManagerShareServer::Note(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (m_record.lines.size() < ServeRecord::kMaxLines) m_record.lines.push_back(line);
    ++m_record.problems;
}

void ManagerShareServer::Connected() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    ++m_record.connections;
}

void ManagerShareServer::Ended() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    ++m_record.ended;
}

// An agent whose update list is empty closes its connection back at once:
// when that connection is gone before its address is read, the address
// filter refuses an unknown peer. It did reach this server; nothing was
// refused to the agent.
void ManagerShareServer::Refused(std::uint32_t address) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (address == 0) {
        ++m_record.vanished;
        return;
    }
    const std::string peer = platform::FormatIPv4(address);
    ++m_record.refused;
    ++m_record.problems;
    if (m_record.lines.size() < ServeRecord::kMaxLines) {
        m_record.lines.push_back("a connection from " + peer +
                                 " refused: not admitted here (not the agent's address, or no "
                                 "free connection)");
    }
}

void ManagerShareServer::ListingRequested(bool refused) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    ++m_record.listingRequests;
    if (refused) ++m_record.listingsRefused;
}

}  // namespace zqm
