#include "agent/transfer/SFileFetcher.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

#include "agent/transfer/SessionFlush.h"
#include "agent/transfer/SharePath.h"
#include "common/fs/FolderNames.h"
#include "common/fs/PackedFileTime.h"
#include "common/fs/UpdateConvention.h"
#include "common/log/SLog.h"
#include "common/text/AsciiCase.h"
#include "net/session/SSession.h"
#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

namespace fs = std::filesystem;

namespace {

// The write buffer of a file being received: data comes 2044 bytes at a
// time, and goes to the file in blocks of this size.
constexpr std::size_t kWriteBuffer = 262144;

}  // namespace

// One folder level of the walk: [0] is the item's own folder.
struct SFileFetcher::Level {
    std::size_t boundary = 0;     // index of this level's first entry
    std::size_t localLength = 0;  // the parent's local base length
    std::string parentRemote;     // the parent's remote base
    // The local folder's names without regard to case, read when the first
    // entry of the level is compared (one folder read instead of a
    // case-blind search per file); the files still coming keep it.
    std::shared_ptr<FolderNames> names;
};

// A file asked for, or a log line of the walk, in the walk's order.
struct SFileFetcher::Pending {
    enum class Step { kWaiting, kCarried, kIn };
    Step step = Step::kWaiting;
    bool isNote = false;
    std::string note;
    std::string requested;   // remote path
    std::string target;      // its local ".update" path
    std::string targetName;  // the local name it replaces
    std::string key;         // the local target's name, lowercased, with its folder
    PackedFileTime time = 0;
    std::shared_ptr<FolderNames> names;
    bool failed = false;
    const char* reason = nullptr;
    std::uint64_t bytes = 0;
};

// The file a connection carries: the request, the file being written.
struct SFileFetcher::LaneFile {
    enum class Phase { kIdle, kAnnounce, kData };
    Phase phase = Phase::kIdle;
    Pending* file = nullptr;  // in the owner's pending list
    std::FILE* stream = nullptr;
    std::unique_ptr<char[]> buffer;
    std::uint64_t bytes = 0;

    void Close() {
        if (stream != nullptr) std::fclose(stream);
        stream = nullptr;
    }
};

struct SFileFetcher::State {
    enum class Phase { kListing, kWalking };
    Phase phase = Phase::kListing;
    std::vector<wire::FileListEntry> entries;
    std::ptrdiff_t index = -1;
    std::string localBase;
    std::string remoteBase;
    std::vector<Level> levels;
    std::size_t listingStart = 0;  // entries.size() when the listing was asked for
    std::string listing;           // remote path of the listing asked for
    // Files asked for and log lines, oldest first (a deque keeps them in
    // place while lanes point at them); files handed back wait in retry.
    std::deque<Pending> pending;
    std::deque<Pending*> retry;
    bool draining = false;  // a name clash: nothing new until pending is empty
    std::uint32_t unsafeNames = 0;
    SFetchSummary summary;
    EndHandler onEnd;
};

SFileFetcher::SFileFetcher(SSession& session, const char* baseFolder)
    : m_session(session), m_baseFolder(baseFolder) {}

SFileFetcher::~SFileFetcher() {
    // At teardown the other end of a lane may be gone already (connections
    // are reset before that, which detaches them): nothing of it is touched.
    m_owner = nullptr;
    m_ownerLock = nullptr;
    m_lanes.clear();
    Reset();
}

void SFileFetcher::Send(const std::uint8_t* body, std::size_t size) {
    m_session.SendData(body, static_cast<std::uint32_t>(size));
    FlushSession(m_session);
}

void SFileFetcher::JoinAsLane(SFileFetcher& owner, std::recursive_mutex& ownerLock) {
    if (m_owner != nullptr || &owner == this) return;
    m_owner = &owner;
    m_ownerLock = &ownerLock;
    if (m_lane == nullptr) m_lane = std::make_unique<LaneFile>();
    owner.m_lanes.push_back(this);
}

bool SFileFetcher::StartUpdateFetch(const std::string& remotePath, const std::string& localFolder,
                                    EndHandler onEnd) {
    if (m_state != nullptr || (m_owner != nullptr && m_owner != this)) return false;
    m_owner = this;
    m_ownerLock = nullptr;
    if (m_lane == nullptr) m_lane = std::make_unique<LaneFile>();
    const bool absolute = !localFolder.empty() && platform::IsPathSeparator(localFolder[0]);
    const std::string local = platform::ResolvePath(
        absolute ? localFolder : platform::JoinPath(m_baseFolder, localFolder));
    m_state = std::make_unique<State>();
    m_busy.store(true);
    State& st = *m_state;
    st.summary.remotePath = remotePath;
    st.summary.localFolder = localFolder;
    st.onEnd = std::move(onEnd);
    st.localBase = local;
    st.remoteBase = remotePath;
    st.listing = remotePath;
    st.levels.emplace_back();
    if (m_log != nullptr)
        m_log->Write("update item started: %s -> %s", remotePath.c_str(), localFolder.c_str());
    if (!platform::CreateFolders(local) && m_log != nullptr) {
        m_log->Write("update item %s: cannot create the folder %s", remotePath.c_str(),
                     local.c_str());
    }
    const auto request = wire::PathMessage(wire::kListRequest, remotePath);
    if (request.empty()) {
        if (m_log != nullptr)
            m_log->Write("update item %s: remote path too long", remotePath.c_str());
        EndFetch();
        return true;
    }
    st.phase = State::Phase::kListing;
    Send(request.data(), request.size());
    return true;
}

bool SFileFetcher::Handle(const wire::MessageBody& body) {
    const std::uint16_t type = body.Type();
    const bool fileMessage =
        type == wire::kFileAnnounce || type == wire::kFileData || type == wire::kFileEnd;
    if (type == wire::kTransferError) {
        const std::uint8_t code = body.U8(2);
        if (code != wire::kCannotSendFile && code != wire::kCannotList) return false;
        if (code == wire::kCannotList) {
            if (m_state != nullptr) OnListRefused();
            return true;
        }
    } else if (type < wire::kListHeader || type > wire::kFileEnd) {
        return false;
    }
    if (type == wire::kTransferError || fileMessage) {
        // The file this connection carries, for whichever fetcher it is.
        if (m_owner == nullptr) return true;
        switch (type) {
            case wire::kFileAnnounce:
                OnFileAnnounce(body);
                break;
            case wire::kFileData:
                OnFileData(body);
                break;
            case wire::kFileEnd:
                OnFileEnd();
                break;
            default:
                OnFileRefused();
                break;
        }
        return true;
    }
    if (m_state == nullptr) return true;
    switch (type) {
        case wire::kListHeader:
            OnListHeader(body);
            break;
        case wire::kListEntries:
            OnListEntries(body);
            break;
        case wire::kListEnd:
            OnListEnd();
            break;
        default:
            break;
    }
    return true;
}

void SFileFetcher::OnListHeader(const wire::MessageBody& body) {
    State& st = *m_state;
    if (st.phase != State::Phase::kListing) return;
    std::string path;
    // The peer's own form of the path becomes the base for later requests. If the header cannot be
    // read, the path asked for stays in use.
    if (wire::ReadPathMessage(body, path)) st.remoteBase = path;
}

void SFileFetcher::OnListEntries(const wire::MessageBody& body) {
    State& st = *m_state;
    if (st.phase != State::Phase::kListing) return;
    wire::ReadListEntries(body, [&st](const wire::FileListEntry& e) {
        if (st.entries.size() >= kMaxEntries) return;
        // The folder markers are let through here although they are not plain names; ContinueFetch
        // steps over them.
        const bool marker = e.kind != wire::kEntryFile && (e.name == "." || e.name == "..");
        // Names come from the peer and become parts of local paths, so a name that is not plain is
        // dropped before it can reach the disk.
        if (!marker && !IsPlainName(e.name)) {
            ++st.unsafeNames;
            return;
        }
        st.entries.push_back(e);
    });
}

void SFileFetcher::OnListEnd() {
    State& st = *m_state;
    if (st.phase != State::Phase::kListing) return;
    st.phase = State::Phase::kWalking;
    // An empty listing at the top gives -1, which ends the fetch.
    st.index = static_cast<std::ptrdiff_t>(st.entries.size()) - 1;
    ContinueFetch();
}

void SFileFetcher::OnListRefused() {
    State& st = *m_state;
    if (st.phase != State::Phase::kListing) return;
    st.entries.resize(st.listingStart);
    ++st.summary.foldersRefused;
    Note("update item %s: listing of %s refused", st.summary.remotePath.c_str(),
         st.listing.c_str());
    // The refused sub-folder's level ends here: both bases go back to the
    // parent, whose remaining entries follow.
    if (st.levels.size() > 1 && st.levels.back().boundary == st.listingStart) {
        st.localBase.resize(st.levels.back().localLength);
        st.remoteBase = st.levels.back().parentRemote;
        st.levels.pop_back();
    }
    st.phase = State::Phase::kWalking;
    st.index = static_cast<std::ptrdiff_t>(st.entries.size()) - 1;
    ContinueFetch();
}

void SFileFetcher::Note(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    State& st = *m_state;
    if (st.pending.empty()) {
        m_refusals->Write("%s", line);
        return;
    }
    Pending& note = st.pending.emplace_back();
    note.isNote = true;
    note.step = Pending::Step::kIn;
    note.note = line;
}

bool SFileFetcher::OwnLaneFree() const {
    return m_lane == nullptr || m_lane->phase == LaneFile::Phase::kIdle;
}

SFileFetcher* SFileFetcher::FreeLane() {
    // The joined connections first: the own one is also wanted for the
    // next listing.
    for (SFileFetcher* lane : m_lanes) {
        if (lane->m_lane->phase == LaneFile::Phase::kIdle) return lane;
    }
    if (m_state->phase != State::Phase::kListing && OwnLaneFree()) return this;
    return nullptr;
}

void SFileFetcher::Issue(Pending& file, SFileFetcher& lane) {
    const auto message = wire::FileMessage(wire::kFileRequest, file.requested);
    LaneFile& l = *lane.m_lane;
    l.phase = LaneFile::Phase::kAnnounce;
    l.file = &file;
    l.bytes = 0;
    file.step = Pending::Step::kCarried;
    lane.Send(message.data(), message.size());
}

void SFileFetcher::ContinueFetch() {
    for (;;) {
        State& st = *m_state;
        Retire();
        if (m_state == nullptr) return;
        while (!st.retry.empty()) {
            SFileFetcher* lane = FreeLane();
            if (lane == nullptr) return;
            Pending* file = st.retry.front();
            st.retry.pop_front();
            Issue(*file, *lane);
        }
        if (st.phase == State::Phase::kListing) return;
        if (st.draining) {
            if (!st.pending.empty()) return;
            st.draining = false;
        }
        while (st.levels.size() > 1 &&
               st.index < static_cast<std::ptrdiff_t>(st.levels.back().boundary)) {
            st.localBase.resize(st.levels.back().localLength);
            st.remoteBase = st.levels.back().parentRemote;
            st.levels.pop_back();
        }
        if (st.index < 0) {
            if (st.pending.empty()) EndFetch();
            return;  // or once the last file is in
        }
        const auto at = static_cast<std::size_t>(st.index);
        const wire::FileListEntry& e = st.entries[at];
        const bool folder = e.kind != wire::kEntryFile && e.name != "." && e.name != "..";
        if (e.kind == wire::kEntryFile || folder) {
            // A name that a file still coming may take: wait until all are
            // in, so it is looked up as with one connection.
            const std::string key = LowercaseAscii(platform::JoinPath(st.localBase, e.name));
            bool clash = false;
            for (const Pending& p : st.pending) clash = clash || (!p.isNote && p.key == key);
            if (clash) {
                st.draining = true;
                continue;
            }
        }
        if (e.kind == wire::kEntryFile) {
            if (IsUpdateConventionName(e.name.c_str())) {
                ++st.summary.filesSkipped;
            } else {
                bool wait = false;
                if (RequestFile(at, &wait) && wait) return;
            }
        } else if (folder) {
            // Listings go over the own connection, once its file is in.
            if (!OwnLaneFree()) return;
            if (EnterFolder(at)) return;
        }
        --st.index;
    }
}

bool SFileFetcher::FindOnDisk(const std::string& name, std::string& onDisk) {
    State& st = *m_state;
    Level& level = st.levels.back();
    if (level.names == nullptr) level.names = std::make_shared<FolderNames>(st.localBase);
    if (level.names->Find(name, onDisk)) return true;
    onDisk = name;
    return false;
}

void SFileFetcher::RememberOnDisk(const std::string& onDisk) {
    Level& level = m_state->levels.back();
    // Not read yet: the folder read will find it.
    if (level.names != nullptr) level.names->Added(onDisk);
}

std::uint32_t SFileFetcher::LocalTime(const std::string& name, std::string& onDisk) {
    if (!FindOnDisk(name, onDisk)) return 0;  // a missing file has time 0
    // The name is spelled as on disk: its status is the only look needed.
    const platform::FolderNameScope known(*m_state->levels.back().names);
    return PackedFileTimeOf(platform::JoinPath(m_state->localBase, onDisk));
}

bool SFileFetcher::RequestFile(std::size_t index, bool* wait) {
    State& st = *m_state;
    const wire::FileListEntry& e = st.entries[index];
    SFileFetcher* lane = FreeLane();
    if (lane == nullptr) {
        *wait = true;  // compared once a lane is free
        return true;
    }
    std::string onDisk;
    if (LocalTime(e.name, onDisk) == e.time) {
        ++st.summary.filesUnchanged;
        return false;
    }
    const std::string request = st.remoteBase + "\\" + e.name;
    if (wire::FileMessage(wire::kFileRequest, request).empty()) {
        ++st.summary.filesFailed;
        Note("update file failed: %s: remote path too long", request.c_str());
        return false;
    }
    Pending& file = st.pending.emplace_back();
    file.requested = request;
    file.target = platform::JoinPath(st.localBase, onDisk + ".update");
    file.targetName = onDisk;
    file.key = LowercaseAscii(platform::JoinPath(st.localBase, e.name));
    file.time = e.time;
    file.names = st.levels.back().names;
    Issue(file, *lane);
    return true;
}

bool SFileFetcher::EnterFolder(std::size_t index) {
    State& st = *m_state;
    const std::string& name = st.entries[index].name;
    std::string onDisk;
    FindOnDisk(name, onDisk);
    const std::string local = platform::JoinPath(st.localBase, onDisk);
    if (local.size() > kMaxBasePath) {
        ++st.summary.foldersRefused;
        Note("update item %s: folder %s skipped: %s", st.summary.remotePath.c_str(),
             (st.remoteBase + "\\" + name).c_str(), "the local path is too long");
        return false;
    }
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(local, ec);
    if (!ec && fs::exists(link) && (fs::is_symlink(link) || !fs::is_directory(link))) {
        ++st.summary.foldersRefused;
        Note("update item %s: %s not entered: the local path is a link or not a folder",
             st.summary.remotePath.c_str(), local.c_str());
        return false;
    }
    const std::string request = st.remoteBase + "\\" + name;
    const auto message = wire::PathMessage(wire::kListRequest, request);
    if (message.empty() || !platform::CreateFolders(local)) {
        ++st.summary.foldersRefused;
        Note("update item %s: folder %s skipped: %s", st.summary.remotePath.c_str(),
             request.c_str(),
             message.empty() ? "remote path too long" : "cannot create the local folder");
        return false;
    }
    RememberOnDisk(onDisk);
    Level level;
    level.boundary = index;
    level.localLength = st.localBase.size();
    level.parentRemote = st.remoteBase;
    st.levels.push_back(std::move(level));
    st.localBase = local;
    // The folder's entry and everything after it are done; its listing is
    // appended in their place.
    st.entries.resize(index);
    st.listingStart = index;
    st.listing = request;
    st.phase = State::Phase::kListing;
    Send(message.data(), message.size());
    return true;
}

void SFileFetcher::OnFileAnnounce(const wire::MessageBody& body) {
    LaneFile& l = *m_lane;
    if (l.phase != LaneFile::Phase::kAnnounce) return;
    std::string path;
    if (!wire::ReadFileMessage(body, path) || path != l.file->requested) {
        Abandon("the peer announced another file");
        return;
    }
    const std::string& target = l.file->target;
    // "x": a name already there (a file left by an earlier run, a link) is
    // removed and made anew, never written through.
    l.stream = std::fopen(target.c_str(), "wbx");
    if (l.stream == nullptr && errno == EEXIST) {
        std::remove(target.c_str());
        l.stream = std::fopen(target.c_str(), "wbx");
    }
    if (l.stream == nullptr) {
        Abandon("cannot create the .update file");
        return;
    }
    // One buffer per open file (kept by the lane for its next file while
    // the fetch runs): glibc ignores the size of a buffer it is not given.
    if (l.buffer == nullptr) l.buffer.reset(new char[kWriteBuffer]);
    std::setvbuf(l.stream, l.buffer.get(), _IOFBF, kWriteBuffer);
    l.bytes = 0;
    l.phase = LaneFile::Phase::kData;
}

void SFileFetcher::OnFileData(const wire::MessageBody& body) {
    LaneFile& l = *m_lane;
    if (l.phase != LaneFile::Phase::kData || l.stream == nullptr) return;
    const std::size_t n = body.Size() - wire::kTypeSize;
    if (n == 0) return;
    if (l.bytes + n > kMaxFileSize) {
        // No serving side sends a file this large: the peer is sending
        // without end. What it sent so far is of no use.
        l.Close();
        std::remove(l.file->target.c_str());
        Abandon("the peer sent more than 1073741824 bytes");
        return;
    }
    if (std::fwrite(body.Data() + wire::kTypeSize, 1, n, l.stream) != n) {
        Abandon("write failed");
        return;
    }
    l.bytes += n;
}

void SFileFetcher::OnFileEnd() {
    LaneFile& l = *m_lane;
    if (l.phase != LaneFile::Phase::kData) return;
    const bool closed = std::fclose(l.stream) == 0;
    l.stream = nullptr;
    m_owner->LaneDone(*this, !closed, closed ? nullptr : "write failed");
}

void SFileFetcher::OnFileRefused() {
    LaneFile& l = *m_lane;
    if (l.phase == LaneFile::Phase::kIdle) return;
    m_owner->LaneDone(*this, true, "the peer cannot send it");
}

void SFileFetcher::Abandon(const char* reason) {
    const auto body = wire::ByteMessage(wire::kTransferError, wire::kAbandonFile);
    Send(body.data(), body.size());
    m_owner->LaneDone(*this, true, reason);
}

void SFileFetcher::LaneDone(SFileFetcher& lane, bool failed, const char* reason) {
    LaneFile& l = *lane.m_lane;
    l.Close();
    Pending* file = l.file;
    l.file = nullptr;
    l.phase = LaneFile::Phase::kIdle;
    if (m_state == nullptr || file == nullptr) return;
    file->step = Pending::Step::kIn;
    file->failed = failed;
    file->reason = reason;
    file->bytes = l.bytes;
    ContinueFetch();
}

void SFileFetcher::Retire() {
    State& st = *m_state;
    while (!st.pending.empty() && st.pending.front().step == Pending::Step::kIn) {
        Pending& p = st.pending.front();
        if (p.isNote) {
            m_refusals->Write("%s", p.note.c_str());
        } else {
            bool failed = p.failed;
            const char* reason = p.reason;
            if (!failed && !ApplyUpdateFile(p.target.c_str(), p.time, p.names.get())) {
                failed = true;
                reason = "cannot replace the file";
            }
            if (failed) {
                ++st.summary.filesFailed;
                m_refusals->Write("update file failed: %s -> %s: %s", p.requested.c_str(),
                                  p.target.c_str(), reason);
            } else {
                if (p.names != nullptr) p.names->Added(p.targetName);
                ++st.summary.filesFetched;
                st.summary.bytes += p.bytes;
            }
        }
        st.pending.pop_front();
    }
}

void SFileFetcher::LaneEnded(SFileFetcher& lane) {
    for (std::size_t i = 0; i < m_lanes.size(); ++i) {
        if (m_lanes[i] != &lane) continue;
        m_lanes.erase(m_lanes.begin() + static_cast<std::ptrdiff_t>(i));
        LaneFile& l = *lane.m_lane;
        l.Close();
        Pending* file = l.file;
        l.file = nullptr;
        l.phase = LaneFile::Phase::kIdle;
        l.buffer.reset();
        if (m_state == nullptr || file == nullptr) return;
        // Asked for again on another connection, in its place in the order.
        file->step = Pending::Step::kWaiting;
        m_state->retry.push_back(file);
        ContinueFetch();
        return;
    }
}

void SFileFetcher::DropLaneFiles() {
    auto drop = [](LaneFile& l) {
        l.Close();
        l.file = nullptr;
        l.phase = LaneFile::Phase::kIdle;
        l.buffer.reset();
    };
    if (m_lane != nullptr) drop(*m_lane);
    for (SFileFetcher* lane : m_lanes) drop(*lane->m_lane);
}

void SFileFetcher::EndFetch() {
    State& st = *m_state;
    st.summary.filesSkipped += st.unsafeNames;
    const SFetchSummary summary = st.summary;
    EndHandler onEnd = std::move(st.onEnd);
    if (m_log != nullptr) {
        m_log->Write(
            "update item finished: %s -> %s: %u files fetched (%llu bytes), %u unchanged, "
            "%u skipped, %u failed, %u folders refused",
            summary.remotePath.c_str(), summary.localFolder.c_str(), summary.filesFetched,
            static_cast<unsigned long long>(summary.bytes), summary.filesUnchanged,
            summary.filesSkipped, summary.filesFailed, summary.foldersRefused);
    }
    DropLaneFiles();  // every lane is idle: this gives their buffers back
    m_state.reset();
    m_busy.store(false);
    if (onEnd) onEnd(summary);
}

void SFileFetcher::Reset() {
    if (m_owner != nullptr && m_owner != this) {
        // A lane: its file, if any, goes back to the owner's walk.
        m_owner->LaneEnded(*this);
        if (m_lane != nullptr) {
            m_lane->Close();
            m_lane->file = nullptr;
            m_lane->phase = LaneFile::Phase::kIdle;
            m_lane->buffer.reset();
        }
        m_owner = nullptr;
        m_ownerLock = nullptr;
        return;
    }
    m_owner = nullptr;
    // The lanes are closed by the update run; what they write now is
    // dropped, and their resets find this fetcher without them.
    DropLaneFiles();
    m_lanes.clear();
    if (m_lane != nullptr) m_lane->buffer.reset();
    if (m_state == nullptr) return;
    if (m_log != nullptr) {
        m_log->Write(
            "update item ended early: %s -> %s: the connection ended (%u files fetched, %u failed)",
            m_state->summary.remotePath.c_str(), m_state->summary.localFolder.c_str(),
            m_state->summary.filesFetched, m_state->summary.filesFailed);
    }
    m_state.reset();
    m_busy.store(false);
}

}  // namespace zqm
