#include "agent/transfer/SFileFetcher.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "agent/transfer/SessionFlush.h"
#include "agent/transfer/SharePath.h"
#include "common/fs/PackedFileTime.h"
#include "common/fs/UpdateConvention.h"
#include "common/log/SLog.h"
#include "common/text/AsciiCase.h"
#include "net/session/SSession.h"
#include "platform/Files.h"
#include "platform/Path.h"

namespace zqm {

namespace fs = std::filesystem;

namespace {}  // namespace

// One folder level of the walk: [0] is the item's own folder.
struct SFileFetcher::Level {
    std::size_t boundary = 0;     // index of this level's first entry
    std::size_t localLength = 0;  // the parent's local base length
    std::string parentRemote;     // the parent's remote base
    // The local folder's names without regard to case, read when the first
    // file of the level is compared (one folder read instead of a
    // case-blind search per file).
    std::unique_ptr<std::unordered_map<std::string, std::string>> names;
};

struct SFileFetcher::State {
    enum class Phase { kListing, kAnnounce, kData, kWalking };
    Phase phase = Phase::kListing;
    std::vector<wire::FileListEntry> entries;
    std::ptrdiff_t index = -1;
    std::string localBase;
    std::string remoteBase;
    std::vector<Level> levels;
    std::size_t listingStart = 0;  // entries.size() when the listing was asked for
    std::string listing;           // remote path of the listing asked for
    std::string requested;         // remote path of the file asked for
    std::string target;            // its local ".update" path
    std::string targetName;        // the local name it replaces
    std::FILE* file = nullptr;
    std::uint64_t fileBytes = 0;
    std::uint32_t unsafeNames = 0;
    SFetchSummary summary;
    EndHandler onEnd;
};

SFileFetcher::SFileFetcher(SSession& session, const char* baseFolder)
    : m_session(session), m_baseFolder(baseFolder) {}

SFileFetcher::~SFileFetcher() { Reset(); }

void SFileFetcher::Send(const std::uint8_t* body, std::size_t size) {
    m_session.SendData(body, static_cast<std::uint32_t>(size));
    FlushSession(m_session);
}

bool SFileFetcher::StartUpdateFetch(const std::string& remotePath, const std::string& localFolder,
                                    EndHandler onEnd) {
    if (m_state != nullptr) return false;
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
    if (type == wire::kTransferError) {
        const std::uint8_t code = body.U8(2);
        if (code != wire::kCannotSendFile && code != wire::kCannotList) return false;
        if (m_state == nullptr) return true;
        if (code == wire::kCannotList)
            OnListRefused();
        else
            OnFileRefused();
        return true;
    }
    if (type < wire::kListHeader || type > wire::kFileEnd) return false;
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
            break;
    }
    return true;
}

void SFileFetcher::OnListHeader(const wire::MessageBody& body) {
    State& st = *m_state;
    if (st.phase != State::Phase::kListing) return;
    std::string path;
    if (wire::ReadPathMessage(body, path)) st.remoteBase = path;
}

void SFileFetcher::OnListEntries(const wire::MessageBody& body) {
    State& st = *m_state;
    if (st.phase != State::Phase::kListing) return;
    wire::ReadListEntries(body, [&st](const wire::FileListEntry& e) {
        if (st.entries.size() >= kMaxEntries) return;
        const bool marker = e.kind != wire::kEntryFile && (e.name == "." || e.name == "..");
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
    st.index = static_cast<std::ptrdiff_t>(st.entries.size()) - 1;
    ContinueFetch();
}

void SFileFetcher::OnListRefused() {
    State& st = *m_state;
    if (st.phase != State::Phase::kListing) return;
    st.entries.resize(st.listingStart);
    ++st.summary.foldersRefused;
    m_refusals->Write("update item %s: listing of %s refused", st.summary.remotePath.c_str(),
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

void SFileFetcher::ContinueFetch() {
    for (;;) {
        State& st = *m_state;
        while (st.levels.size() > 1 &&
               st.index < static_cast<std::ptrdiff_t>(st.levels.back().boundary)) {
            st.localBase.resize(st.levels.back().localLength);
            st.remoteBase = st.levels.back().parentRemote;
            st.levels.pop_back();
        }
        if (st.index < 0) {
            EndFetch();
            return;
        }
        const auto at = static_cast<std::size_t>(st.index);
        const wire::FileListEntry& e = st.entries[at];
        if (e.kind == wire::kEntryFile) {
            if (IsUpdateConventionName(e.name.c_str())) {
                ++st.summary.filesSkipped;
            } else if (RequestFile(at)) {
                return;
            }
        } else if (e.name != "." && e.name != "..") {
            if (EnterFolder(at)) return;
        }
        --st.index;
    }
}

bool SFileFetcher::FindOnDisk(const std::string& name, std::string& onDisk) {
    State& st = *m_state;
    Level& level = st.levels.back();
    if (level.names == nullptr) {
        level.names = std::make_unique<std::unordered_map<std::string, std::string>>();
        std::error_code ec;
        for (fs::directory_iterator it(st.localBase, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::string n = it->path().filename().string();
            level.names->emplace(LowercaseAscii(n), std::move(n));
        }
    }
    const auto found = level.names->find(LowercaseAscii(name));
    onDisk = found != level.names->end() ? found->second : name;
    return found != level.names->end();
}

void SFileFetcher::RememberOnDisk(const std::string& onDisk) {
    Level& level = m_state->levels.back();
    // Not read yet: the folder read will find it.
    if (level.names != nullptr) level.names->emplace(LowercaseAscii(onDisk), onDisk);
}

std::uint32_t SFileFetcher::LocalTime(const std::string& name, std::string& onDisk) {
    if (!FindOnDisk(name, onDisk)) return 0;  // a missing file has time 0
    return PackedFileTimeOf(platform::JoinPath(m_state->localBase, onDisk));
}

bool SFileFetcher::RequestFile(std::size_t index) {
    State& st = *m_state;
    const wire::FileListEntry& e = st.entries[index];
    std::string onDisk;
    if (LocalTime(e.name, onDisk) == e.time) {
        ++st.summary.filesUnchanged;
        return false;
    }
    const std::string request = st.remoteBase + "\\" + e.name;
    const auto message = wire::FileMessage(wire::kFileRequest, request);
    if (message.empty()) {
        ++st.summary.filesFailed;
        m_refusals->Write("update file failed: %s: remote path too long", request.c_str());
        return false;
    }
    st.requested = request;
    st.target = platform::JoinPath(st.localBase, onDisk + ".update");
    st.targetName = onDisk;
    st.phase = State::Phase::kAnnounce;
    Send(message.data(), message.size());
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
        m_refusals->Write("update item %s: folder %s skipped: %s", st.summary.remotePath.c_str(),
                          (st.remoteBase + "\\" + name).c_str(), "the local path is too long");
        return false;
    }
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(local, ec);
    if (!ec && fs::exists(link) && (fs::is_symlink(link) || !fs::is_directory(link))) {
        ++st.summary.foldersRefused;
        m_refusals->Write(
            "update item %s: %s not entered: the local path is a link or not a folder",
            st.summary.remotePath.c_str(), local.c_str());
        return false;
    }
    const std::string request = st.remoteBase + "\\" + name;
    const auto message = wire::PathMessage(wire::kListRequest, request);
    if (message.empty() || !platform::CreateFolders(local)) {
        ++st.summary.foldersRefused;
        m_refusals->Write(
            "update item %s: folder %s skipped: %s", st.summary.remotePath.c_str(), request.c_str(),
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
    State& st = *m_state;
    if (st.phase != State::Phase::kAnnounce) return;
    std::string path;
    if (!wire::ReadFileMessage(body, path) || path != st.requested) {
        Abandon("the peer announced another file");
        return;
    }
    std::remove(st.target.c_str());  // "x": a link left under the name is never followed
    st.file = std::fopen(st.target.c_str(), "wbx");
    if (st.file == nullptr) {
        Abandon("cannot create the .update file");
        return;
    }
    std::setvbuf(st.file, nullptr, _IOFBF, 65536);
    st.fileBytes = 0;
    st.phase = State::Phase::kData;
}

void SFileFetcher::OnFileData(const wire::MessageBody& body) {
    State& st = *m_state;
    if (st.phase != State::Phase::kData || st.file == nullptr) return;
    const std::size_t n = body.Size() - wire::kTypeSize;
    if (n == 0) return;
    if (st.fileBytes + n > kMaxFileSize) {
        // No serving side sends a file this large: the peer is sending
        // without end. What it sent so far is of no use.
        std::fclose(st.file);
        st.file = nullptr;
        std::remove(st.target.c_str());
        Abandon("the peer sent more than 1073741824 bytes");
        return;
    }
    if (std::fwrite(body.Data() + wire::kTypeSize, 1, n, st.file) != n) {
        Abandon("write failed");
        return;
    }
    st.fileBytes += n;
}

void SFileFetcher::OnFileEnd() {
    State& st = *m_state;
    if (st.phase != State::Phase::kData) return;
    const bool closed = std::fclose(st.file) == 0;
    st.file = nullptr;
    if (!closed) {
        FinishFetchedFile(true, "write failed");
        return;
    }
    FinishFetchedFile(false, nullptr);
}

void SFileFetcher::OnFileRefused() {
    State& st = *m_state;
    if (st.phase != State::Phase::kAnnounce && st.phase != State::Phase::kData) return;
    FinishFetchedFile(true, "the peer cannot send it");
}

void SFileFetcher::Abandon(const char* reason) {
    const auto body = wire::ByteMessage(wire::kTransferError, wire::kAbandonFile);
    Send(body.data(), body.size());
    FinishFetchedFile(true, reason);
}

void SFileFetcher::FinishFetchedFile(bool failed, const char* reason) {
    State& st = *m_state;
    if (st.file != nullptr) {
        std::fclose(st.file);
        st.file = nullptr;
    }
    if (st.index >= 0) {
        const wire::FileListEntry& e = st.entries[static_cast<std::size_t>(st.index)];
        if (!failed && !ApplyUpdateFile(st.target.c_str(), e.time)) {
            failed = true;
            reason = "cannot replace the file";
        }
        if (failed) {
            ++st.summary.filesFailed;
            m_refusals->Write("update file failed: %s -> %s: %s", st.requested.c_str(),
                              st.target.c_str(), reason);
        } else {
            RememberOnDisk(st.targetName);
            ++st.summary.filesFetched;
            st.summary.bytes += st.fileBytes;
        }
        --st.index;
    }
    st.phase = State::Phase::kWalking;
    ContinueFetch();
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
    m_state.reset();
    m_busy.store(false);
    if (onEnd) onEnd(summary);
}

void SFileFetcher::Reset() {
    if (m_state == nullptr) return;
    if (m_state->file != nullptr) std::fclose(m_state->file);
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
