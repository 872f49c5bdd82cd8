#include "net/engine/SEngine.h"

#include "common/text/SocketErrorText.h"
#include "net/engine/SAgentNetwork.h"
#include "net/timer/SClock.h"
#include "platform/Cpus.h"
#include "platform/Socket.h"
#include "platform/SocketError.h"
#include "platform/Time.h"

namespace zqm {

namespace {

// Stops at the first bad entry and leaves the earlier ones in out; StartEngine then discards both
// lists.
bool ParseList(const std::vector<std::string>& list, std::vector<std::uint32_t>* out,
               std::string* error) {
    for (const std::string& text : list) {
        std::uint32_t a = 0;
        if (!platform::ParseIPv4(text.c_str(), &a)) {
            if (error != nullptr) *error = "not an IPv4 address in the address lists: " + text;
            return false;
        }
        out->push_back(a);
    }
    return true;
}

void Wire(SAgentNetwork& net, SAgent& agent, const SEngineSettings& s) {
    agent.m_settings.maxPendingSends = s.maxPendingSends;
    agent.m_settings.notifySendCompletion = s.notifySendCompletion;
    agent.m_settings.coalesceSends = s.coalesceSends;
    agent.m_settings.coalesceDispatch = s.coalesceDispatch;
    agent.m_settings.noDelay = s.noDelay ? 1 : 0;
    agent.m_settings.receiveBuffer = s.receiveBuffer;
    agent.m_settings.sendBuffer = s.sendBuffer;
    agent.m_settings.logDisconnects = s.logDisconnects;
    agent.m_worker = &net.m_worker;
    agent.m_dispatcher = s.dispatcher ? &net.m_dispatcher : nullptr;
    agent.m_factory = &net.Sessions();
    agent.m_log = net.m_engineLog.IsOpen() ? &net.m_engineLog : nullptr;
    agent.m_stats = &net.m_statsTimer;
    agent.m_keepAlive = &net.m_keepAliveChecker;
    agent.m_clock = s.clock;
    net.m_flushTimer.Register(&agent);
    net.m_idleTimer.Register(&agent);
    net.m_statsTimer.Register(&agent);
}

}  // namespace

SSpinWaits SpinWaitsFor(std::uint32_t setting, int usableCpus) {
    if (setting != kSpinWaitByMachine) return {setting, setting};
    SSpinWaits s;
    if (usableCpus >= kWorkerSpinMinCpus) s.workers = kMachineSpinWaitMicros;
    if (usableCpus >= kDispatcherSpinMinCpus) s.dispatcher = kMachineSpinWaitMicros;
    return s;
}

bool StartEngine(SAgentNetwork& net, const SEngineSettings& s, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = what;
        StopEngine(net, 0);
        return false;
    };
    std::uint32_t bindAddress = 0;
    if (!platform::ParseIPv4(s.listenAddress.c_str(), &bindAddress)) {
        if (error != nullptr) *error = "not an IPv4 listen address: " + s.listenAddress;
        return false;
    }
    std::vector<std::uint32_t> allow;
    std::vector<std::uint32_t> deny;
    if (!ParseList(s.allow, &allow, error) || !ParseList(s.deny, &deny, error)) return false;

    if (net.m_engineRunning.load()) {
        if (error != nullptr) *error = "the engine is already started";
        return false;
    }
    if (!s.logFile.empty() && !net.m_engineLog.Open(s.logFile.c_str(), s.appendLog)) {
        if (error != nullptr) *error = "cannot open the engine log " + s.logFile;
        return false;
    }
    // From here on a failure stops what was started so far.
    net.m_engineRunning.store(true);
    SLog* log = net.m_engineLog.IsOpen() ? &net.m_engineLog : nullptr;
    net.m_worker.m_log = log;
    net.m_dispatcher.m_log = log;
    const SSpinWaits spin = SpinWaitsFor(s.spinWaitMicros, platform::UsableCpuCount());
    // With a dispatcher, a worker's handling of a completion is brief: the
    // callbacks run on the dispatcher.
    if (!net.m_worker.Start(s.workers, spin.workers, s.dispatcher)) {
        return fail("cannot start the worker threads");
    }
    if (s.dispatcher && !net.m_dispatcher.Start(1, spin.dispatcher)) {
        return fail("cannot start the dispatcher thread");
    }

    net.m_filter.UseAllowList(!allow.empty() || s.allowListOnly);
    net.m_filter.UseDenyList(!deny.empty());
    net.m_filter.SetAllowListOnly(s.allowListOnly);
    net.m_filter.SetLimit(s.perAddressLimit);
    for (std::uint32_t a : allow) net.m_filter.Allow(a);
    for (std::uint32_t a : deny) net.m_filter.Deny(a);

    Wire(net, net.m_accepted, s);
    Wire(net, net.m_outbound, s);
    net.m_accepted.m_filter = &net.m_filter;

    for (STimerThread* t : std::initializer_list<STimerThread*>{
             &net.m_flushTimer, &net.m_idleTimer, &net.m_statsTimer, &net.m_agentTimer}) {
        t->m_clock = s.clock;
    }
    const std::uint32_t now = s.clock != nullptr ? s.clock->Now() : platform::TickCount();
    net.m_statsTimer.SetNextDue(now + net.m_statsTimer.Period());
    if (s.startTimers) {
        net.m_flushTimer.Start();
        net.m_idleTimer.Start();
        net.m_statsTimer.Start();
        net.m_agentTimer.Start();
    }

    net.m_acceptor.m_bindAddress = bindAddress;
    net.m_acceptor.m_port = s.port;
    if (!net.m_acceptor.StartAcception()) {
        const std::uint32_t code = platform::LastSocketError();
        std::string what = "cannot listen on " + s.listenAddress + ":" + std::to_string(s.port) +
                           ": " + SocketErrorText(code);
        if (code == platform::syserr::kWsaEaddrinuse && !s.addressInUseHint.empty())
            what += " — " + s.addressInUseHint;
        return fail(what);
    }
    net.m_acceptor.Start();
    return true;
}

void StopEngine(SAgentNetwork& net, std::uint32_t drainMs) {
    // Stopping twice (ZQM_Agent stops the engine, then the destructors of
    // SAgentService and SAgentNetwork do) finds nothing left to do.
    if (!net.m_engineRunning.exchange(false)) return;
    net.m_acceptor.Stop();
    net.m_reconnectStop.store(true);
    net.m_agentTimer.Stop();
    // Every connection is closed and ends through its receive chain and the
    // dispatcher, which drops the frames it left queued unhandled (see
    // SSession::DispatchNext): only a handler already running is waited
    // for. The dispatcher and the workers stop once every connection has
    // ended, so no end, completion or callback is left behind for a
    // connection. A handler that runs meanwhile may still open one (an
    // update run connecting to its source): each turn closes what is open.
    const std::uint32_t start = platform::TickCount();
    for (;;) {
        net.m_accepted.CloseAll();
        net.m_outbound.CloseAll();
        const std::uint32_t open = net.m_accepted.SessionCount() + net.m_outbound.SessionCount();
        if (open == 0) break;
        if (platform::TickCount() - start >= drainMs) {
            // Only a handler that does not come back, or an end that was
            // lost, leaves a connection here; the threads are stopped all the
            // same, and the connection is deleted with its factory.
            if (net.m_engineLog.IsOpen()) {
                net.m_engineLog.Write("StopEngine: %u connections had not ended after %u ms", open,
                                      drainMs);
            }
            break;
        }
        platform::SleepMs(2);
    }
    net.m_statsTimer.Stop();
    net.m_idleTimer.Stop();
    net.m_flushTimer.Stop();
    net.m_dispatcher.Stop();
    net.m_worker.Stop();
    net.m_reconnectStop.store(false);
}

}  // namespace zqm
