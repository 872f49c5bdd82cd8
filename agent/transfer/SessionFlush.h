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
// FlushSession runs. The engine bounds the queue as on its own send path: a
// peer that does not read its answers is closed once its queue passes the
// engine's maximum (the send pump keeps at most 262144 bytes of file data
// waiting, far below it, so a file flows to a peer that reads).
//
// Each forwards to the engine (SSession::QueueFrame and FlushSends), which
// keeps the bound, the limit on sends in flight and the flush in one place.
// Threads: any; each takes the connection's lock.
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
