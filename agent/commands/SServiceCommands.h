#pragma once
// SServiceCommands: the service commands of the management protocol and the
// service state reports that keep every manager informed.
//   0x401       start or stop a listed service (HandleServiceControl)
//   0x601-0x603 clear, add or replace, remove an update item, then save
//   0x604       clear the service list and save it
//   0x605       add a catalogued game server, save, install it, and
//               refresh its state (a broadcast 0x402 when it changed)
//   0x606       stop, uninstall and remove a service, broadcast state 5
// and the reports: one 0x402 per listed service to a manager that connects,
// a broadcast 0x402 whenever a command or the 10-second tick finds that a
// service's state changed.
//
// Bodies shorter than their layout are dropped; a text field without a NUL
// ends at the field's end. Texts from the wire that a "|" file could not
// hold as one field (empty, or holding "|", tab, CR or LF) are refused with a
// log line and nothing changes, so a reload never reads something else.
//
// Threads: the handlers run on the dispatcher thread, the tick on the agent
// timer's thread and the connect report wherever the engine announces a new
// connection. Every one of them takes ServiceLock() for as long as it reads
// or changes the service list; the console commands take it too.
// Owns: the lock. The lists, the service control, the broadcaster and the
// log belong to the caller.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "agent/config/SServiceInfo.h"

namespace zqm {

class SServiceList;
class SServiceControl;
class SSession;
class SUpdateList;
class SLog;

class SServiceCommands {
public:
    // Sends one body to every accepted connection.
    using Broadcaster = std::function<void(const void* body, std::uint32_t size)>;

    SServiceCommands(SServiceList& services, SUpdateList& updates, const SServiceControl& control);
    SServiceCommands(const SServiceCommands&) = delete;
    SServiceCommands& operator=(const SServiceCommands&) = delete;

    void SetBroadcaster(Broadcaster broadcaster) { m_broadcast = std::move(broadcaster); }
    void SetLog(SLog* log) { m_log = log; }

    void HandleServiceControl(const void* body, std::size_t size);
    // Only while no update run is going on (the router sees to it).
    void HandleServiceCommand(const void* body, std::size_t size);

    // The connect report: the 0x402 of every listed service, in list order.
    void ReportAll(SSession& session);
    // The tick: refreshes every listed service and broadcasts each change.
    void TickServiceStates();

    // Updates the entry's installed flag and run state from the service
    // manager; true when either changed.
    bool Refresh(SServiceInfo& entry);
    static std::uint8_t StateOf(const SServiceInfo& entry);
    void Report(const SServiceInfo& entry, SSession& session);
    void Broadcast(const SServiceInfo& entry);

    std::recursive_mutex& ServiceLock() { return m_lock; }
    SServiceList& Services() { return m_services; }

private:
    void AddGameServer(const char* key);
    void RemoveService(const char* name);
    void SaveServices();
    void SaveUpdates();
    void Refused(const char* what, const std::string& text);

    SServiceList& m_services;
    SUpdateList& m_updates;
    const SServiceControl& m_control;
    Broadcaster m_broadcast;
    SLog* m_log = nullptr;
    std::recursive_mutex m_lock;
};

}  // namespace zqm
