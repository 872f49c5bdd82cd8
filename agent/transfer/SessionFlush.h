#pragma once
// FlushSession: starts sending whatever waits in one connection's send
// queue, as the 200 ms flush timer would, without waiting for it.
//
// The engine coalesces small frames until 1460 bytes wait. A transfer step
// ends with a small frame the peer waits for (a request, a listing's end, a
// file's last bytes and its end), and the two peers take turns, so each
// step would otherwise stall until the flush timer runs: tens of
// thousands of small files would take one timer period each.
//
// Threads: any; takes the connection's lock (as the flush timer does).
namespace zqm {

class SSession;

void FlushSession(SSession& session);

}  // namespace zqm
