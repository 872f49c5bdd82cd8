#pragma once
// Sending helpers of the transfer sides.
//
// FlushSession starts sending whatever waits in one connection's send
// queue, as the 200 ms flush timer would, without waiting for it. The
// engine coalesces small frames until 1460 bytes wait; a transfer step ends
// with a small frame the peer waits for (a request, a listing's end, a
// file's last bytes and its end), and the two peers take turns, so each
// step would otherwise stall until the flush timer runs.
//
// QueueFrame puts a frame at the end of the connection's send queue without
// starting a send, so that a file's announce, its data and its end leave in
// as few gathered sends as possible (up to 128 frames each) once
// FlushSession runs. The caller bounds what it queues (the send pump keeps
// at most 262144 bytes waiting).
//
// Threads: any; each takes the connection's lock (as the engine's send path
// does).
namespace zqm {

class SPacket;
class SSession;

void FlushSession(SSession& session);
// Takes over one reference of the packet (dropped at once when the
// connection is closed).
void QueueFrame(SSession& session, SPacket* packet);
// Builds a frame of n payload bytes (n at most 2046) and queues it.
void QueueData(SSession& session, const void* payload, unsigned n);

}  // namespace zqm
