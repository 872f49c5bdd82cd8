#include "agent/transfer/SFileServer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "agent/config/SShareList.h"
#include "agent/transfer/SServeCounters.h"
#include "agent/transfer/SessionFlush.h"
#include "agent/transfer/SharePath.h"
#include "common/fs/PackedFileTime.h"
#include "common/log/SLog.h"
#include "net/framing/SPacket.h"
#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

namespace {

// Log shares: the only shares in which a peer may delete files.
bool IsLogShare(const char* name) {
    // The comparison ignores case, so "serverlog" matches too. The caller passes the name of the
    // resolved share, not the text the peer sent.
    return platform::EqualsNoCase(name, "ServerLog") || platform::EqualsNoCase(name, "AgentLog");
}

}  // namespace

SFileServer::SFileServer(SSession& session, SShareList& shares, const char* baseFolder)
    : m_session(session), m_shares(shares), m_baseFolder(baseFolder) {}

// Sending has no destructor that closes its FILE, so dropping m_sending alone would leak the
// handle.
SFileServer::~SFileServer() { Reset(); }

// Every answer is queued; each handler ends with FlushSession, so an answer
// of several frames leaves in as few gathered sends as possible.
void SFileServer::Send(const std::uint8_t* body, std::size_t size) {
    QueueData(m_session, body, static_cast<unsigned>(size));
}

void SFileServer::SendError(std::uint8_t code) {
    const auto body = wire::ByteMessage(wire::kTransferError, code);
    Send(body.data(), body.size());
}

bool SFileServer::Handle(const wire::MessageBody& body) {
    switch (body.Type()) {
        case wire::kListRequest:
            ServeListRequest(body);
            break;
        case wire::kFileRequest:
            ServeFileRequest(body);
            break;
        case wire::kDeleteLog:
            ServeDeleteRequest(body);
            break;
        case wire::kPing: {
            const auto answer = wire::TypeOnly(wire::kPingAnswer);
            Send(answer.data(), answer.size());
            FlushSession(m_session);
            break;
        }
        case wire::kTransferError:
            if (body.U8(2) != wire::kAbandonFile) return false;
            if (m_sending != nullptr) StopSending(false, "abandoned by the receiver");
            break;
        default:
            return false;
    }
    return true;
}

void SFileServer::ServeListRequest(const wire::MessageBody& body) {
    std::string path;
    if (!wire::ReadPathMessage(body, path)) path.clear();
    SResolvedPath resolved;
    bool answered = false;
    if (ResolveSharePath(m_shares, m_baseFolder, path, resolved) &&
        platform::IsFolder(resolved.local)) {
        answered = SendFolderListing(resolved.canonical, resolved.local, resolved.shareRoot);
    } else if (path == ".") {
        SendShareListing();
        answered = true;
    }
    if (!answered) {
        SendError(wire::kCannotList);
        m_refusals->Write("SFileServer: listing of \"%s\" refused", path.c_str());
    } else {
        const auto end = wire::TypeOnly(wire::kListEnd);
        Send(end.data(), end.size());
        if (m_counters != nullptr) m_counters->listings.fetch_add(1);
    }
    FlushSession(m_session);
}

void SFileServer::SendShareListing() {
    const auto header = wire::PathMessage(wire::kListHeader, ".");
    Send(header.data(), header.size());
    wire::ListingBuilder listing;
    listing.Append(wire::kEntryFolder, kShareListingFileTime, ".");
    for (int i = 0; i < m_shares.Count(); ++i) {
        // Fullness is tested before an append, so a packet leaves only when another entry needs
        // room; the last, partly filled one is sent after the loop.
        if (listing.Full()) {
            const auto packet = listing.Take();
            Send(packet.data(), packet.size());
        }
        listing.Append(wire::kEntryFolder, kShareListingFileTime, m_shares.At(i).name);
    }
    if (!listing.Empty()) {
        const auto packet = listing.Take();
        Send(packet.data(), packet.size());
    }
}

bool SFileServer::SendFolderListing(const std::string& canonical, const std::string& folder,
                                    const std::string& shareRoot) {
    const auto header = wire::PathMessage(wire::kListHeader, canonical);
    if (header.empty()) return false;  // a canonical path the wire cannot carry
    std::lock_guard<std::mutex> guard(m_shares.Lock());
    bool readable = false;
    // One status query per entry, made by the listing itself.
    const std::vector<platform::FolderEntry> entries = platform::ListFolder(folder, "*", &readable);
    if (!readable) return false;

    Send(header.data(), header.size());
    wire::ListingBuilder listing;
    auto append = [&](std::uint8_t kind, std::uint32_t time, const std::string& name) {
        if (listing.Full()) {
            const auto packet = listing.Take();
            Send(packet.data(), packet.size());
        }
        listing.Append(kind, time, name);
    };
    // Every folder listing begins with "." and "..": the fetching side
    // relies on it.
    append(wire::kEntryFolder, PackedFileTimeOf(folder), ".");
    append(wire::kEntryFolder, PackedFileTimeOf(platform::JoinPath(folder, "..")), "..");
    for (const platform::FolderEntry& e : entries) {
        if (e.name.size() > wire::kMaxWirePath) continue;  // cut, it would name another file
        if (!e.known) continue;
        // A link is listed only when it stays inside the share.
        if (e.isLink && !IsInsideFolder(platform::JoinPath(folder, e.name), shareRoot)) continue;
        if (e.isFolder) {
            append(wire::kEntryFolder, PackFileTime(e.lastWrite), e.name);
        } else if (e.isFile) {
            if (e.size > kMaxListedFileSize) continue;
            append(wire::kEntryFile, PackFileTime(e.lastWrite), e.name);
        }
    }
    if (!listing.Empty()) {
        const auto packet = listing.Take();
        Send(packet.data(), packet.size());
    }
    return true;
}

void SFileServer::ServeFileRequest(const wire::MessageBody& body) {
    std::string requested;
    const bool read = wire::ReadFileMessage(body, requested);
    std::string path = requested;
    SResolvedPath resolved;
    const char* refusal = nullptr;
    if (!read) {
        refusal = "malformed request";
    } else if (m_sending != nullptr) {
        refusal = "another file is being sent";
    } else if (m_session.Agent() != nullptr &&
               !m_session.Agent()->m_settings.notifySendCompletion) {
        // The pump runs on send completions: without them a file would stop
        // after its first 256 KiB and never end.
        refusal = "send-completion notification is off for this connection";
    } else if (!ResolveSharePath(m_shares, m_baseFolder, path, resolved) ||
               !platform::IsFile(resolved.local)) {
        refusal = "no such file in the shares";
    }
    std::FILE* file = nullptr;
    if (refusal == nullptr) {
        file = std::fopen(resolved.local.c_str(), "rb");
        if (file == nullptr) refusal = "cannot be opened";
    }
    const auto announce = wire::FileMessage(wire::kFileAnnounce, requested);
    if (refusal == nullptr && announce.empty()) refusal = "path too long";
    if (refusal != nullptr) {
        if (file != nullptr) std::fclose(file);
        SendError(wire::kCannotSendFile);
        FlushSession(m_session);
        if (m_counters != nullptr) m_counters->filesFailed.fetch_add(1);
        m_refusals->Write("SFileServer: file \"%s\" not sent: %s", requested.c_str(), refusal);
        return;
    }
    m_sending = std::make_unique<Sending>();
    // One buffer per open file: glibc ignores the size of a buffer it is
    // not given, and reads 4 KiB at a time.
    m_sending->buffer.reset(new char[kReadBuffer]);
    std::setvbuf(file, m_sending->buffer.get(), _IOFBF, kReadBuffer);
    m_sending->file = file;
    m_sending->path = requested;
    // The announce, the first data and (for a small file) its end leave in
    // one gathered send; the pump then runs after each completed send.
    Send(announce.data(), announce.size());
    SendFileChunks();
}

void SFileServer::SendFileChunks() {
    if (m_sending == nullptr) return;
    const std::int64_t room = static_cast<std::int64_t>(kMaxQueuedBytes) -
                              static_cast<std::int64_t>(m_session.QueuedSendBytes());
    const std::int32_t slots = kMaxSendsInFlight - m_session.SendsInFlight();
    if (room <= 0 || slots <= 0) return;
    const std::int64_t chunks = room / kMaxFrame;
    for (std::int64_t i = 0; i < chunks; ++i) {
        if (SendOneChunk() == Chunk::kDone) break;
    }
    FlushSession(m_session);
}

SFileServer::Chunk SFileServer::SendOneChunk() {
    SLargePacket* packet = TakeReceiveBuffer();
    if (packet == nullptr) {
        SendError(wire::kCannotSendFile);
        StopSending(false, "no packet buffer");
        return Chunk::kDone;
    }
    // The data is read straight to its final place behind the frame head, which is filled in once
    // the length is known.
    char* data = packet->data + wire::kFileDataHead;
    const std::size_t n = std::fread(data, 1, wire::kFileChunk, m_sending->file);
    // A short read means either the end of the file or an error, and only ferror tells them apart.
    // On an error the partial chunk is dropped.
    if (n < wire::kFileChunk && std::ferror(m_sending->file)) {
        ReleasePacket(packet);
        SendError(wire::kCannotSendFile);
        StopSending(false, "read error");
        return Chunk::kDone;
    }
    // Reached by an empty file or one whose size is an exact multiple of the chunk: two full
    // chunks take a third call that sends only the end, while two and a half send data and end
    // together in the third.
    if (n == 0) {
        ReleasePacket(packet);
        const auto end = wire::TypeOnly(wire::kFileEnd);
        Send(end.data(), end.size());
        StopSending(true, nullptr);
        return Chunk::kDone;
    }
    // The length counts head and data, so kFileChunk plus kFileDataHead must not exceed 65535.
    packet->SetFrameLength(static_cast<std::uint16_t>(n + wire::kFileDataHead));
    wire::PutU16(reinterpret_cast<std::uint8_t*>(packet->data + 2), wire::kFileData);
    m_sending->bytes += n;
    if (m_counters != nullptr) m_counters->bytesServed.fetch_add(n);
    // The queue holds the packet's one reference; it goes back to its pool
    // once sent (or at once when the connection is closed).
    AddPacketRef(packet);
    QueueFrame(m_session, packet);
    if (n == wire::kFileChunk) return Chunk::kMore;
    const auto end = wire::TypeOnly(wire::kFileEnd);
    Send(end.data(), end.size());
    StopSending(true, nullptr);
    return Chunk::kDone;
}

void SFileServer::StopSending(bool completed, const char* reason) {
    if (m_sending == nullptr) return;
    std::fclose(m_sending->file);  // before its buffer goes
    if (m_counters != nullptr)
        (completed ? m_counters->filesServed : m_counters->filesFailed).fetch_add(1);
    if (!completed) {
        m_refusals->Write("SFileServer: file \"%s\" cut short after %llu bytes: %s",
                          m_sending->path.c_str(),
                          static_cast<unsigned long long>(m_sending->bytes), reason);
    }
    m_sending.reset();
    FlushSession(m_session);
}

void SFileServer::ServeDeleteRequest(const wire::MessageBody& body) {
    std::string path;
    if (!wire::ReadPathMessage(body, path)) return;
    SResolvedPath resolved;
    if (!ResolveSharePath(m_shares, m_baseFolder, path, resolved)) return;
    if (!IsLogShare(resolved.share->name) || !platform::IsFile(resolved.local)) return;
    std::lock_guard<std::mutex> guard(m_shares.Lock());
    const bool deleted = platform::DeletePath(resolved.local);
    // A file that cannot be deleted may be asked for again and again.
    if (!deleted) {
        m_refusals->Write("SFileServer: log file \"%s\" could not be deleted",
                          resolved.canonical.c_str());
    } else if (m_log != nullptr) {
        m_log->Write("SFileServer: log file \"%s\" deleted", resolved.canonical.c_str());
    }
}

void SFileServer::Reset() {
    if (m_sending == nullptr) return;
    // The connection ended with a file still going out: that file was cut
    // short, and is counted and logged as such. Nothing is flushed here,
    // the connection is gone.
    std::fclose(m_sending->file);
    if (m_counters != nullptr) m_counters->filesFailed.fetch_add(1);
    if (m_log != nullptr) {
        m_log->Write("SFileServer: file \"%s\" cut short after %llu bytes: the connection ended",
                     m_sending->path.c_str(), static_cast<unsigned long long>(m_sending->bytes));
    }
    m_sending.reset();
}

}  // namespace zqm
