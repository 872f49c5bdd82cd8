#include "agent/transfer/SessionFlush.h"

#include "net/framing/SPacket.h"
#include "net/session/SSession.h"

namespace zqm {

void FlushSession(SSession& session) { session.FlushSends(); }

void QueueFrame(SSession& session, SPacket* packet) { session.QueueFrame(packet, false); }

void QueueData(SSession& session, const void* payload, unsigned n) {
    if (n > kMaxPayload) return;
    SPacket* packet = BuildPacket(payload, n);
    if (packet != nullptr) session.QueueFrame(packet, false);
}

}  // namespace zqm
