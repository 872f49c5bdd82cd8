#pragma once
// SUpdateSource: the two things the update run asks of the connection it
// fetches over: start fetching one item, and whether a fetch is under way.
// The agent's session class implements it (SAgentSession), so the updater
// needs no knowledge of the session and the session's header may include the
// updater's.
//
// Threads: StartUpdateFetch and JoinFetchOf where the update run runs (the
// dispatcher), IsFetching from any thread. Owns nothing; the implementer owns the fetch.
#include <string>

#include "agent/transfer/SFileFetcher.h"

namespace zqm {

class SUpdateSource {
public:
    // Starts fetching remotePath into localFolder; onEnd runs when the fetch
    // ends. False when this connection is already fetching.
    virtual bool StartUpdateFetch(const std::string& remotePath, const std::string& localFolder,
                                  SFileFetcher::EndHandler onEnd) = 0;
    virtual bool IsFetching() const = 0;
    // This connection carries files for owner's fetches (one at a time)
    // until it ends; false when it is not open.
    virtual bool JoinFetchOf(SUpdateSource& owner) = 0;

protected:
    ~SUpdateSource() = default;
};

}  // namespace zqm
