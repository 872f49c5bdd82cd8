#pragma once
// SShareServer: a network service that serves the shares of a given
// SShareList to the peers it admits, on its own engine: what a manager runs
// at port 40901 during an update run. The engine is set up for serving
// files: send-completion notification on (the send pump depends on it),
// a dispatcher thread for the callbacks.
//
// Threads: Start and Stop from one controlling thread; the sessions run on
// the engine's threads. Counters from any thread. Owns: its engine (with
// every session) and the counters; the shares and the base folder belong
// to the caller and must outlive it.
#include <cstdint>
#include <string>
#include <vector>

#include "agent/transfer/SServeCounters.h"
#include "net/engine/SAgentNetwork.h"
#include "net/engine/SEngine.h"

namespace zqm {

class SShareList;

struct SShareServerSettings {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t port = 40901;  // 0: any free port (see Port)
    // Peers admitted (dotted IPv4); empty admits every peer.
    std::vector<std::string> allow;
    std::string logFile;  // the serving log; none when empty
};

// The engine settings of a file-serving side: send-completion notification
// (the send pump runs on it), a dispatcher thread (one callback at a time)
// and no-delay (listings and file ends are small frames a fetcher waits for).
SEngineSettings ServingEngineSettings(const SShareServerSettings& settings);

class SShareServer {
public:
    // baseFolder: the share folders are taken relative to it.
    SShareServer(SShareList& shares, std::string baseFolder);
    ~SShareServer();
    SShareServer(const SShareServer&) = delete;
    SShareServer& operator=(const SShareServer&) = delete;

    // False with a description in *error when the engine cannot start.
    bool Start(const SShareServerSettings& settings, std::string* error);
    void Stop();

    std::uint16_t Port() { return m_network.m_acceptor.BoundPort(); }
    SServeCounters& Counters() { return m_counters; }
    int Connections() { return m_network.GetSessionCount(); }
    SAgentNetwork& Network() { return m_network; }

private:
    std::string m_baseFolder;
    SServeCounters m_counters;
    SAgentNetwork m_network;
};

}  // namespace zqm
