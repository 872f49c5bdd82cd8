#pragma once
// STransferEndpoint: both roles of file transfer on one connection, the
// serving side (SFileServer) and the fetching side (SFileFetcher), behind
// the connection's transfer lock. A session class owns one, hands it every
// 0x300-family body and its send completions, and resets it when the
// connection is recycled. The agent's session and zqm-manager's serving
// connections both use it. Both sides log their refusals through one
// SRefusalLog, so a connection writes at most its first few and, when it
// ends, one line with the count of the others.
//
// Threads: Handle, OnSendCompleted and Reset on the thread that runs the
// application callbacks; StartUpdateFetch from the update run (which may
// run on that thread too); each takes the transfer lock (re-entrant), and
// while this connection carries files for another's fetch, that one's lock
// with it.
// IsFetching from any thread. Owns: both sides and their refusal log; the
// lock, the session and the share list belong to the caller.
#include <cstddef>
#include <mutex>
#include <string>

#include "agent/transfer/SFileFetcher.h"
#include "agent/transfer/SFileServer.h"

namespace zqm {

class STransferEndpoint {
public:
    STransferEndpoint(SSession& session, std::recursive_mutex& lock, SShareList& shares,
                      const char* baseFolder)
        : m_session(session),
          m_lock(lock),
          m_server(session, shares, baseFolder),
          m_fetcher(session, baseFolder) {
        m_server.SetRefusalLog(&m_refusals);
        m_fetcher.SetRefusalLog(&m_refusals);
    }

    void SetLog(SLog* log) {
        m_refusals.SetLog(log);
        m_server.SetLog(log);
        m_fetcher.SetLog(log);
    }
    void SetCounters(SServeCounters* counters) { m_server.SetCounters(counters); }

    // One body of the 0x300 family (type code first); other codes of the
    // family are ignored.
    void Handle(const void* body, std::size_t size);
    // One body of the 0x300 family for the fetching side only: what a peer
    // sent before its connection closed (the serving side's answers could
    // no longer reach it).
    void HandleFetched(const void* body, std::size_t size);
    // The send pump of the serving side.
    void OnSendCompleted();
    // The connection was recycled: both sides back to idle, and the count of
    // refusals left out of the log is written.
    void Reset();

    bool StartUpdateFetch(const std::string& remotePath, const std::string& localFolder,
                          SFileFetcher::EndHandler onEnd);
    bool IsFetching() const { return m_fetcher.IsBusy(); }
    // This connection carries files for owner's fetches (SFileFetcher::
    // JoinAsLane); takes both locks together. False when the connection is
    // not open.
    bool JoinFetchOf(STransferEndpoint& owner);

private:
    // Runs step under this connection's lock and, while the fetcher is a
    // lane of another connection, that one's too, taken together.
    template <class Step>
    void Locked(Step step);

    SSession& m_session;
    std::recursive_mutex& m_lock;
    SRefusalLog m_refusals;
    SFileServer m_server;
    SFileFetcher m_fetcher;
};

}  // namespace zqm
