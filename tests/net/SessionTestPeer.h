#pragma once
// SSessionTestPeer: the two steps of the engine's own that tests take on a
// session by hand, where no engine call does what they fake: counting a send
// as started (before posting a made-up completion), and dropping what waits
// in the send queue between runs of one session.
#include "net/session/SSession.h"

namespace zqm {

struct SSessionTestPeer {
    static void CountSendStarted(SSession& s) { s.m_pendingSends.fetch_add(1); }
    static void ClearSendQueue(SSession& s) { s.m_sendQueue.Clear(); }
};

}  // namespace zqm
