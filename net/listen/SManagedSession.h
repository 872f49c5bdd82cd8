#pragma once
// SManagedSession: a connection as the session manager keeps it: the engine
// part plus its kind (2 outbound, 3 accepted), the host name it was
// connected to (at most 15 characters), the port and the auto-reconnect
// count. The agent's own session class derives from it.
// Threads: as SSession. Owns: as SSession.
#include <cstdint>

#include "net/session/SSession.h"

namespace zqm {

inline constexpr std::uint32_t kKindOutbound = 2;
inline constexpr std::uint32_t kKindAccepted = 3;
inline constexpr std::size_t kHostNameSize = 16;

class SManagedSession : public SSession {
public:
    std::uint32_t m_kind = 0;
    char m_hostName[kHostNameSize] = {};
    std::uint16_t m_port = 0;
    std::uint32_t m_autoReconnect = 0;
};

}  // namespace zqm
