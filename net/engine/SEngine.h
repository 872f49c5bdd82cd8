#pragma once
// Starting and stopping the agent's management engine from one settings
// record: creating the completion ports and threads, wiring both SAgent
// objects to the worker, dispatcher, session manager, log, statistics,
// keep-alive checker and address filter, registering them with the timers
// and opening the listener. Stopping is orderly: stop accepting, close
// every connection, wait until all have ended (so every send completion
// and callback is done before a connection goes back to the factory), then
// stop the timers, the dispatcher and the workers. What closed connections
// left queued is dropped, not handled, so the stop waits only for the
// handler that is running; stopping an engine that is not started (again)
// does nothing.
// Threads: call both from one controlling thread (not from an engine
// thread). Owns nothing beyond the call.
#include <cstdint>
#include <string>
#include <vector>

namespace zqm {

class SAgentNetwork;
class SClock;

// The engine's spin decided from the machine (SEngineSettings::spinWaitMicros).
inline constexpr std::uint32_t kSpinWaitByMachine = 0xFFFFFFFFu;
// The spin of a machine-decided engine's threads where they may spin.
inline constexpr std::uint32_t kMachineSpinWaitMicros = 200;
// The fewest processors on which the dispatcher spins: with a second one,
// the peer of a round trip and the worker that reads its request take turns
// on one processor while the dispatcher waits on the other for the request.
inline constexpr int kDispatcherSpinMinCpus = 2;
// The fewest processors on which the workers spin as well: a polling
// worker, a worker waiting for the polling turn and the dispatcher may spin
// at once, and the peer needs a processor of its own meanwhile. On fewer,
// their spin takes the processor that the peer (a manager, a game server)
// needs to answer.
inline constexpr int kWorkerSpinMinCpus = 4;

struct SEngineSettings {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t port = 40900;  // 0: any free port (see SAcceptor::BoundPort)
    // Dotted IPv4 addresses. With allowListOnly only listed peers are
    // admitted; the deny list refuses its peers otherwise.
    std::vector<std::string> allow = {"127.0.0.1"};
    std::vector<std::string> deny;
    bool allowListOnly = true;
    std::uint32_t perAddressLimit = 0;  // 0: no limit
    int workers = 2;
    int maxPendingSends = 4;
    bool notifySendCompletion = true;
    bool coalesceSends = true;
    bool coalesceDispatch = true;
    // Application callbacks on the dispatcher thread (one at a time for the
    // whole engine); off: on the worker thread that took the completion.
    bool dispatcher = true;
    // A worker polling for I/O, and the dispatcher waiting for events, spin
    // this long before they sleep while the traffic comes one frame or event
    // at a time that soon (a lone connection's request and reply), so what
    // arrives meanwhile wakes no sleeping thread. Busier traffic makes them
    // sleep at once, and an engine going quiet spins once, for this long
    // (see CompletionPort::SetSpinWait). 0: never spin. kSpinWaitByMachine:
    // decided at start from the processors the process may run on (see
    // SpinWaitFor).
    std::uint32_t spinWaitMicros = kSpinWaitByMachine;
    bool noDelay = false;
    // Socket receive and send buffer sizes; negative: the system's own
    // sizing (Linux tunes loopback and fast links far above 64 KiB).
    int receiveBuffer = 65536;
    int sendBuffer = 65536;
    std::string logFile;  // engine log; none when empty
    // Each ended connection writes "SAgent::Disconnect: (reason, error)"
    // and its traffic line to the engine log.
    bool logDisconnects = true;
    // The program's own question added to the listen error when the address
    // is in use ("is another ZQM_Agent running?"); none when empty.
    std::string addressInUseHint;
    bool appendLog = true;
    SClock* clock = nullptr;  // system tick count when null
    bool startTimers = true;
};

// The spins in force for a setting: the setting itself for both, or, for
// kSpinWaitByMachine, kMachineSpinWaitMicros for the threads that spin on
// usableCpus processors (see above) and 0 (no spin) for the others.
struct SSpinWaits {
    std::uint32_t workers = 0;
    std::uint32_t dispatcher = 0;
};
SSpinWaits SpinWaitsFor(std::uint32_t setting, int usableCpus);

// Starts the engine; false with a description in *error on failure (then
// everything started so far is stopped again).
bool StartEngine(SAgentNetwork& network, const SEngineSettings& settings, std::string* error);
// Stops a started engine; waits up to drainMs for connections to end (a
// bound for a handler that does not come back: the wait ends as soon as
// they have). Does nothing when the engine is not started.
void StopEngine(SAgentNetwork& network, std::uint32_t drainMs = 10000);

}  // namespace zqm
