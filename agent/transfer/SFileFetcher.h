#pragma once
// SFileFetcher: the fetching side of file transfer on one connection. An
// update fetch walks a folder tree of the serving peer (a remote path:
// share, optionally "\" and a path inside it) and brings a local folder up
// to date: every remote file whose packed time differs from the local
// copy's is requested, written under its name + ".update" and swapped in
// with ApplyUpdateFile, taking the remote time. Names of the replacement
// convention are never requested.
//
// The walk keeps the received entries as a stack (at most 4096) and takes
// them from the end; a sub-folder's listing is appended where the folder's
// entry was, so the sub-folder is finished before the parent goes on. The
// local and remote bases return to the parent when the walk leaves the
// sub-folder's entries, whether or not its listing was refused or began
// with its "." entry, so they always stay in step.
//
// The serving peer is not trusted: an entry name must be one plain
// component (SharePath.h IsPlainName), a file is written only under the
// name the fetcher requested (an announce of another path is abandoned),
// the walk never leaves the item's local folder, and a local sub-folder
// that is a symbolic link or not a folder is not entered.
//
// The serving peer decides how much comes: a file is abandoned once it
// passes kMaxFileSize (more than any serving side sends) and its partial
// ".update" file removed; a sub-folder whose local path would pass
// kMaxBasePath is not entered, so a listing that nests a folder in itself
// ends after a bounded depth.
//
// Every item started and ended is written to the log; failed files and
// refused or skipped folders go through a SRefusalLog (its own, or the
// connection's set with SetRefusalLog), which writes the first few of a
// connection and counts the rest.
//
// Lanes: other connections to the same source may join a fetcher
// (JoinAsLane) and carry its files, one request at a time on each; the
// fetcher's own connection carries the listings and, between them, files
// too. The walk hands each file to a free lane and goes on; a sub-folder is
// entered once the own connection is free, and an item ends once every
// file of it is in. Files are finished (swapped in, counted and their
// failures logged) in the order the walk asked for them, and the walk's own
// log lines wait behind the files asked for before them, so the log reads
// as with one connection. A name whose local spelling matches a file still
// coming (names that differ only in case) waits until every file is in, so
// each file is compared and written as with one connection. A lane whose
// connection ends hands its file back; another lane asks for it again.
//
// Threads: every call under the connection's transfer lock, on the thread
// that runs the application callbacks; while a lane, under the owner's
// transfer lock as well, the two taken together (std::scoped_lock), so that
// no thread waits for one while it holds the other (a connection that is a
// lane in one run may be the owner in the next); IsBusy and LaneOwnerLock
// from any thread. Owns: the walk's state and
// the files being written, only while a fetch runs (an idle fetcher holds
// no buffer).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/protocol/TransferMessages.h"
#include "agent/transfer/SRefusalLog.h"

namespace zqm {

class SLog;
class SSession;

struct SFetchSummary {
    std::string remotePath;
    std::string localFolder;
    std::uint32_t filesFetched = 0;
    std::uint32_t filesUnchanged = 0;
    std::uint32_t filesSkipped = 0;  // replacement-convention and unsafe names
    std::uint32_t filesFailed = 0;
    std::uint32_t foldersRefused = 0;
    std::uint64_t bytes = 0;
};

class SFileFetcher {
public:
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::uint64_t kMaxFileSize = 1073741824;
    // Characters of a local folder's path (the base path buffer).
    static constexpr std::size_t kMaxBasePath = 267;
    using EndHandler = std::function<void(const SFetchSummary&)>;

    // baseFolder: relative local folders are taken under it (the working
    // directory); it must outlive the fetcher.
    SFileFetcher(SSession& session, const char* baseFolder);
    ~SFileFetcher();
    SFileFetcher(const SFileFetcher&) = delete;
    SFileFetcher& operator=(const SFileFetcher&) = delete;

    void SetLog(SLog* log) {
        m_log = log;
        m_ownRefusals.SetLog(log);
    }
    // The connection's refusal log, shared with its serving side; it must
    // outlive the fetcher.
    void SetRefusalLog(SRefusalLog* refusals) { m_refusals = refusals; }

    // Starts an update fetch when idle: creates the local folder and asks
    // for the remote path's listing. onEnd runs once when the walk is over
    // (also at once when the request cannot be sent), after the fetcher is
    // idle again, so it may start the next fetch. False when not idle.
    bool StartUpdateFetch(const std::string& remotePath, const std::string& localFolder,
                          EndHandler onEnd);
    // Handles 0x301 (codes 1 and 2) and 0x304 to 0x30A; false for any other
    // body. Ignored while idle.
    bool Handle(const wire::MessageBody& body);
    // The connection was reset: the file being written is closed (it stays
    // under its ".update" name) and the fetch is forgotten without onEnd. A
    // lane hands its file back to its owner and leaves it.
    void Reset();
    // This connection carries files for owner's fetches until it is reset;
    // called holding this connection's transfer lock and ownerLock (owner's).
    void JoinAsLane(SFileFetcher& owner, std::recursive_mutex& ownerLock);

    bool IsBusy() const { return m_busy.load(); }
    // The owner's transfer lock while this connection is a lane of another
    // connection's fetch; nullptr otherwise. The caller takes it together
    // with this connection's lock for every call but StartUpdateFetch.
    std::recursive_mutex* LaneOwnerLock() const { return m_ownerLock.load(); }

private:
    struct State;
    struct Level;
    struct Pending;
    struct LaneFile;

    // The walk (owner side).
    void OnListHeader(const wire::MessageBody& body);
    void OnListEntries(const wire::MessageBody& body);
    void OnListEnd();
    void OnListRefused();
    void ContinueFetch();
    // False when the entry needs nothing; true when it was handed on or
    // the walk must wait (*wait).
    bool RequestFile(std::size_t index, bool* wait);
    bool EnterFolder(std::size_t index);
    void EndFetch();
    // A file of the walk's order is in: swapped in, counted, logged.
    void Retire();
    // A refusal line, written now or after the files asked for before it.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    SFileFetcher* FreeLane();
    void Issue(Pending& file, SFileFetcher& lane);
    void LaneDone(SFileFetcher& lane, bool failed, const char* reason);
    void LaneEnded(SFileFetcher& lane);
    // Closes what every lane has open for this fetch.
    void DropLaneFiles();
    // The own lane's transfer is the only thing under way.
    bool OwnLaneFree() const;

    // One file on this connection (lane side, under the owner's lock).
    void OnFileAnnounce(const wire::MessageBody& body);
    void OnFileData(const wire::MessageBody& body);
    void OnFileEnd();
    void OnFileRefused();
    void Abandon(const char* reason);
    void Send(const std::uint8_t* body, std::size_t size);

    // The local spelling of a remote name in the current folder, found
    // without regard to case (the name itself, and false, when none).
    bool FindOnDisk(const std::string& name, std::string& onDisk);
    // A name just created in the current folder: later names that differ
    // only in case find it.
    void RememberOnDisk(const std::string& onDisk);
    // The packed time of that local file (0 when missing).
    std::uint32_t LocalTime(const std::string& name, std::string& onDisk);

    SSession& m_session;
    const char* m_baseFolder;
    SLog* m_log = nullptr;
    SRefusalLog m_ownRefusals;
    SRefusalLog* m_refusals = &m_ownRefusals;
    std::unique_ptr<State> m_state;
    std::atomic<bool> m_busy{false};
    // The fetcher whose files this connection carries: itself while it
    // fetches, another one while it is a lane; nullptr when neither.
    SFileFetcher* m_owner = nullptr;
    // The owner's lock while a lane; nullptr otherwise. Set and cleared
    // holding both locks; read without either to learn which to take.
    std::atomic<std::recursive_mutex*> m_ownerLock{nullptr};
    std::unique_ptr<LaneFile> m_lane;    // guarded by the owner's lock
    std::vector<SFileFetcher*> m_lanes;  // the lanes joined to this fetcher
};

}  // namespace zqm
