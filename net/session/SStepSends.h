#pragma once
// SStepSends: what the dispatcher's handler of one step (a received frame,
// a connection's start) sends on that step's own connection leaves in one
// gathered send when the step ends, instead of one send per frame. The
// management connections run with TCP_NODELAY, so each send is a segment
// of its own: an answer of several frames (the state reports of a
// connection's start) then still takes as few segments as Nagle's algorithm
// would give it, and no answer waits for the peer's delayed acknowledgement.
// Sends to other connections (a broadcast) start at once as before. Only
// for agents that send at once (coalesceSends off; a coalescing agent holds
// small frames for its flush timer on purpose, see SAgent::Send).
// Threads: the dispatcher thread; the scope lives on its stack. Owns
// nothing.
namespace zqm {

class SSession;

class SStepSends {
public:
    explicit SStepSends(SSession* session);
    // Starts what the step held back.
    ~SStepSends();
    SStepSends(const SStepSends&) = delete;
    SStepSends& operator=(const SStepSends&) = delete;

    // True when a frame sent now on the session is to wait for the end of
    // the calling thread's step (which then starts it).
    static bool Holds(const SSession* session);

private:
    SSession* m_session;
    SStepSends* m_outer;
    bool m_held = false;
};

}  // namespace zqm
