#include "agent/transfer/SShareServer.h"

#include <memory>

#include "agent/transfer/SServingSession.h"
#include "net/engine/SEngine.h"

namespace zqm {

namespace {

class SServingSessionManager final : public SSessionManager {
public:
    SServingSessionManager(SShareList& shares, const std::string& baseFolder,
                           SServeCounters& counters)
        : m_shares(shares), m_baseFolder(baseFolder), m_counters(counters) {}
    // Set once, before the engine starts.
    void SetLog(SLog* log) { m_log = log; }

    SManagedSession* CreateSession() override {
        return new SServingSession(m_shares, m_baseFolder.c_str(), &m_counters, m_log);
    }
    void OnReset(SManagedSession* session) override {
        static_cast<SServingSession*>(session)->Transfer().Reset();
    }

private:
    SShareList& m_shares;
    const std::string& m_baseFolder;
    SServeCounters& m_counters;
    SLog* m_log = nullptr;
};

}  // namespace

// m_baseFolder and m_counters are declared before m_network, so they exist when the manager takes
// references to them and are destroyed after it. The log is set in the body because it lives
// inside m_network.
SShareServer::SShareServer(SShareList& shares, std::string baseFolder)
    : m_baseFolder(std::move(baseFolder)),
      m_network(std::make_unique<SServingSessionManager>(shares, m_baseFolder, m_counters)) {
    static_cast<SServingSessionManager&>(m_network.Sessions()).SetLog(&m_network.m_engineLog);
}

SShareServer::~SShareServer() { Stop(); }

SEngineSettings ServingEngineSettings(const SShareServerSettings& settings) {
    SEngineSettings engine;
    engine.listenAddress = settings.listenAddress;
    engine.port = settings.port;
    engine.allow = settings.allow;
    engine.allowListOnly = !settings.allow.empty();
    engine.notifySendCompletion = true;
    engine.dispatcher = true;
    engine.noDelay = true;
    engine.logFile = settings.logFile;
    return engine;
}

bool SShareServer::Start(const SShareServerSettings& settings, std::string* error) {
    return StartEngine(m_network, ServingEngineSettings(settings), error);
}

void SShareServer::Stop() { StopEngine(m_network, 2000); }

}  // namespace zqm
