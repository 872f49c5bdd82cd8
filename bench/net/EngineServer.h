#pragma once
// EngineServer: the engine serving the frame protocol on a loopback port,
// echoing every frame (ping-pong) or only counting it (one-way). Exits the
// benchmark with a message when the engine does not start.
// Threads: built, asked and destroyed on the benchmark's thread; the
// engine's own threads run its sessions. Owns: the engine, its session
// manager and, through it, the sessions.
#include <cstdint>
#include <memory>
#include <string>

#include "bench/net/BenchServer.h"
#include "net/engine/SAgentNetwork.h"
#include "net/engine/SEngine.h"

namespace bench {

// The settings a row runs with, as one line of the report.
std::string SettingsText(const zqm::SEngineSettings& s);

class EngineServer final : public Server {
public:
    EngineServer(bool echo, const zqm::SEngineSettings& s);
    ~EngineServer() override;
    std::uint16_t Port() override;
    std::uint64_t Frames() override;
    std::string Settings() const { return SettingsText(m_settings); }
    zqm::SAgentNetwork& Net() { return *m_net; }

private:
    class Manager;

    zqm::SEngineSettings m_settings;
    Manager* m_manager;
    std::unique_ptr<zqm::SAgentNetwork> m_net;
};

}  // namespace bench
