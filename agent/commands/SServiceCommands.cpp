#include "agent/commands/SServiceCommands.h"

#include <cstdio>

#include "agent/catalogue/GameServerCatalogue.h"
#include "agent/config/ConfigPaths.h"
#include "agent/config/ConfigText.h"
#include "agent/config/SServiceList.h"
#include "agent/config/SUpdateList.h"
#include "agent/control/SServiceControl.h"
#include "agent/protocol/ManagementMessages.h"
#include "common/fs/WorkingDirectory.h"
#include "common/log/SLog.h"
#include "net/session/SSession.h"

namespace zqm {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A fixed-width text field of a body as a NUL-terminated string.
std::string FieldText(const wire::MessageBody& body, std::size_t offset, std::size_t size) {
    return std::string(body.Text(offset, size));
}

}  // namespace

SServiceCommands::SServiceCommands(SServiceList& services, SUpdateList& updates,
                                   const SServiceControl& control)
    : m_services(services), m_updates(updates), m_control(control) {}

bool SServiceCommands::Refresh(SServiceInfo& entry) {
    Lock guard(m_lock);
    bool changed = false;
    if (m_control.Exists(entry.name) != kServiceStateSuccess) {
        if (entry.installed != 0) {
            entry.installed = 0;
            changed = true;
        }
        return changed;
    }
    if (entry.installed == 0) {
        entry.installed = 1;
        changed = true;
    }
    std::int32_t run = kRunStateStopped;
    switch (m_control.QueryServiceStateForAgent(entry.name)) {
        case kServiceStateRunning:
        case kServiceStatePausedOrPending:
        case kServiceStateContinuePending:
            run = kRunStateRunning;
            break;
        case kServiceStateStopPending:
            run = kRunStateStopping;
            break;
        default:
            run = kRunStateStopped;
            break;
    }
    if (run != entry.runState) {
        entry.runState = run;
        changed = true;
    }
    return changed;
}

// The installed flag is tested first because runState may be stale for a service that is gone.
std::uint8_t SServiceCommands::StateOf(const SServiceInfo& entry) {
    if (entry.installed == 0) return wire::kStateNotInstalled;
    if (entry.runState == kRunStateRunning) return wire::kStateRunning;
    if (entry.runState == kRunStateStopping) return wire::kStateStopping;
    return wire::kStateStopped;
}

// Takes no lock itself; the caller holds it so that the entry cannot change or vanish while the
// body is built.
void SServiceCommands::Report(const SServiceInfo& entry, SSession& session) {
    const auto body = wire::ServiceMessage(wire::kServiceState, entry.name, StateOf(entry));
    session.SendData(body.data(), static_cast<std::uint32_t>(body.size()));
}

void SServiceCommands::Broadcast(const SServiceInfo& entry) {
    // Calling an empty std::function throws, so without a broadcaster the change is simply not
    // sent.
    if (!m_broadcast) return;
    const auto body = wire::ServiceMessage(wire::kServiceState, entry.name, StateOf(entry));
    m_broadcast(body.data(), static_cast<std::uint32_t>(body.size()));
}

// Sends the states as last refreshed, without asking the service manager again.
void SServiceCommands::ReportAll(SSession& session) {
    Lock guard(m_lock);
    for (int i = 0; i < m_services.Count(); ++i) Report(m_services.At(i), session);
}

void SServiceCommands::TickServiceStates() {
    Lock guard(m_lock);
    for (int i = 0; i < m_services.Count(); ++i) {
        SServiceInfo& entry = m_services.At(i);
        // Refresh has already stored the new state, so a change is broadcast once and not again on
        // the next tick.
        if (Refresh(entry)) Broadcast(entry);
    }
}

void SServiceCommands::HandleServiceControl(const void* data, std::size_t size) {
    const wire::MessageBody body(data, size);
    if (body.Type() != wire::kServiceControl || !body.Holds(wire::kServiceMessageSize)) return;
    const std::string name = FieldText(body, wire::kServiceNameOffset, wire::kNameField);
    const std::uint8_t action = body.U8(wire::kServiceByteOffset);
    Lock guard(m_lock);
    SServiceInfo* entry = m_services.Find(name.c_str());
    if (entry == nullptr) return;
    if (m_control.Exists(entry->name) != kServiceStateSuccess) return;
    if (action == 0) {
        if (m_control.QueryServiceStateForAgent(entry->name) != kServiceStateRunning)
            m_control.Start(entry->name);
    } else if (action == 1) {
        if (m_control.QueryServiceStateForAgent(entry->name) == kServiceStateRunning)
            m_control.Stop(entry->name);
    }
    if (Refresh(*entry)) Broadcast(*entry);
}

void SServiceCommands::HandleServiceCommand(const void* data, std::size_t size) {
    const wire::MessageBody body(data, size);
    switch (body.Type()) {
        case wire::kClearUpdateList:
            m_updates.ClearUpdateList();
            SaveUpdates();
            break;
        case wire::kAddUpdateItem: {
            if (!body.Holds(wire::kUpdateItemSize)) return;
            const std::string key = FieldText(body, wire::kItemKeyOffset, wire::kNameField);
            const std::string remote = FieldText(body, wire::kItemRemoteOffset, wire::kNameField);
            const std::string local = FieldText(body, wire::kItemLocalOffset, wire::kNameField);
            if (!FitsConfigField(key)) return Refused("update item key", key);
            if (!FitsConfigField(remote)) return Refused("update item remote path", remote);
            if (!FitsConfigField(local)) return Refused("update item local folder", local);
            m_updates.AddOrReplaceUpdateItem(key.c_str(), local.c_str(), remote.c_str());
            SaveUpdates();
            break;
        }
        case wire::kRemoveUpdateItem:
            if (!body.Holds(wire::kKeyMessageSize)) return;
            m_updates.RemoveUpdateItem(FieldText(body, 2, wire::kNameField).c_str());
            SaveUpdates();
            break;
        case wire::kClearServiceList: {
            Lock guard(m_lock);
            m_services.Clear();
            SaveServices();
            break;
        }
        case wire::kAddGameServer:
            if (!body.Holds(wire::kKeyMessageSize)) return;
            AddGameServer(FieldText(body, 2, wire::kNameField).c_str());
            break;
        case wire::kRemoveService:
            if (!body.Holds(wire::kKeyMessageSize)) return;
            RemoveService(FieldText(body, 2, wire::kNameField).c_str());
            break;
        default:
            break;  // 0x607 to 0x609 are taken and do nothing; 0x60A and the rest likewise
    }
}

void SServiceCommands::AddGameServer(const char* key) {
    const GameServerCatalogueEntry* row = FindCatalogueEntry(key);
    if (row == nullptr) return;
    const std::string path = WorkingPath((std::string("Bin\\") + row->executableFile).c_str());
    Lock guard(m_lock);
    SServiceInfo* entry =
        m_services.AddOrReplace(row->key, row->displayName, row->description, path.c_str());
    if (entry == nullptr) return;
    SaveServices();
    if (m_control.Exists(entry->name) != kServiceStateSuccess && !m_control.InstallEntry(*entry)) {
        std::fputs("install failed\n", stdout);
        std::fflush(stdout);
    }
    // The entry's state is taken from the service manager now, not at the
    // next tick: a manager that connects meanwhile would be told "not
    // installed" of a service that is installed, perhaps running.
    if (Refresh(*entry)) Broadcast(*entry);
}

void SServiceCommands::RemoveService(const char* name) {
    Lock guard(m_lock);
    SServiceInfo* entry = m_services.Find(name);
    if (entry == nullptr) return;
    if (m_control.Exists(entry->name) == kServiceStateSuccess) {
        if (m_control.QueryServiceStateForAgent(entry->name) == kServiceStateRunning)
            m_control.Stop(entry->name);
        m_control.Uninstall(entry->name);
    }
    const std::string removed = entry->name;
    m_services.Remove(removed.c_str());
    SaveServices();
    if (m_broadcast) {
        const auto body =
            wire::ServiceMessage(wire::kServiceState, removed, wire::kStateNotInstalled);
        m_broadcast(body.data(), static_cast<std::uint32_t>(body.size()));
    }
}

void SServiceCommands::SaveServices() {
    const std::string path = ServiceFilePath();
    if (!m_services.Save(path.c_str()) && m_log != nullptr) {
        m_log->Write(
            "SServiceCommands: cannot write the service list %s; the change stays in memory",
            path.c_str());
    }
}

void SServiceCommands::SaveUpdates() {
    const std::string path = UpdateFilePath();
    if (!m_updates.SaveUpdateList(path.c_str()) && m_log != nullptr) {
        m_log->Write(
            "SServiceCommands: cannot write the update list %s; the change stays in memory",
            path.c_str());
    }
}

void SServiceCommands::Refused(const char* what, const std::string& text) {
    if (m_log == nullptr) return;
    // The text is shown with its control characters escaped, so it cannot
    // break the log into lines of its own.
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    m_log->Write(
        "SServiceCommands: refused an %s that a list file cannot hold (empty, or holding |, tab, "
        "CR or LF): \"%s\"; nothing was changed",
        what, shown.c_str());
}

}  // namespace zqm
