/*
 * Keeps the managed services in a packed array and ties a console channel to each entry. Load only
 * fills in the texts, so OpenChannels has to follow it before the loaded entries have channels;
 * AddOrReplace attaches one by itself. Changes stay in memory until Save is called. Pointers from
 * Find and AddOrReplace point into the slots, and Remove shifts those, so such a pointer may then
 * show another entry.
 */
#include "agent/config/SServiceList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "agent/config/ConfigText.h"

namespace zqm {

SServiceList::SServiceList() : m_slots(new SServiceInfo[kCapacity]) {}

SServiceList::~SServiceList() {
    // Closes the channels from the first slot up; deleting the array alone would destroy the slots
    // from the last to the first.
    for (int i = 0; i < kCapacity; ++i) m_slots[i].channel.reset();
}

bool SServiceList::Load(const char* path) {
    ConfigLineReader reader;
    if (!reader.Open(path)) return false;
    // Done only after the file has opened, so a failed open costs no channel. A slot filled again
    // below would otherwise carry a channel opened under its former name.
    for (int i = 0; i < kCapacity; ++i) m_slots[i].channel.reset();
    m_count = 0;
    const char* line = nullptr;
    // The capacity test comes first, which keeps m_slots[m_count] in range and reads no line once
    // the table is full.
    while (m_count < kCapacity && reader.Next(&line)) {
        std::string_view fields[4];
        const int found = SplitFields(line, fields, 4);
        SServiceInfo& slot = m_slots[m_count];
        if (found > 0) {
            // The name is cut and compared in a local buffer, so a duplicate line leaves the
            // slot's old texts untouched. Names that agree in their first 255 characters count as
            // the same.
            char name[kTextFieldSize];
            CopyTextField(name, fields[0]);
            if (Find(name) != nullptr) continue;  // the first line of a name wins
            std::memcpy(slot.name, name, sizeof name);
            if (found > 1) CopyTextField(slot.displayName, fields[1]);
            if (found > 2) CopyTextField(slot.description, fields[2]);
            if (found > 3) CopyTextField(slot.executablePath, fields[3]);
        }
        ++m_count;
    }
    return true;
}

bool SServiceList::Save(const char* path) const {
    std::string text;
    for (int i = 0; i < m_count; ++i) {
        const SServiceInfo& entry = m_slots[i];
        text.append(entry.name).append("|").append(entry.displayName).append("|");
        text.append(entry.description).append("|").append(entry.executablePath).append("\n");
    }
    return ReplaceConfigFile(path, text);
}

void SServiceList::AttachChannel(SServiceInfo& entry) {
    entry.channel.reset();  // the old channel's objects go before the new ones open
    entry.channel = std::make_unique<SConsoleChannel>();
    // The channel's object names are built from entry.name, so the name must be in the slot before
    // this call.
    entry.channel->Open(entry.name, SConsoleChannel::kBlockSize, ConsoleSide::Agent);
}

void SServiceList::OpenChannels() {
    for (int i = 0; i < m_count; ++i) AttachChannel(m_slots[i]);
}

SServiceInfo* SServiceList::Find(const char* name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < m_count; ++i) {
        if (std::strcmp(m_slots[i].name, name) == 0) return &m_slots[i];
    }
    return nullptr;
}

const SServiceInfo* SServiceList::Find(const char* name) const {
    return const_cast<SServiceList*>(this)->Find(name);
}

SServiceInfo* SServiceList::AddOrReplace(const char* name, const char* displayName,
                                         const char* description, const char* executablePath) {
    auto text = [](const char* s) { return std::string_view(s != nullptr ? s : ""); };
    // The key as it will be stored, so that an over-long name finds its entry.
    char key[kTextFieldSize];
    CopyTextField(key, text(name));
    SServiceInfo* entry = Find(key);
    if (entry == nullptr) {
        if (m_count >= kCapacity) return nullptr;
        entry = &m_slots[m_count];
        std::memcpy(entry->name, key, sizeof key);
        // The slot may have served an earlier entry, whose flags Remove and Clear leave behind, so
        // a new entry sets its own.
        entry->installed = 0;
        entry->runState = kRunStateStopped;
        ++m_count;
    }
    CopyTextField(entry->displayName, text(displayName));
    CopyTextField(entry->description, text(description));
    CopyTextField(entry->executablePath, text(executablePath));
    AttachChannel(*entry);
    return entry;
}

bool SServiceList::Remove(const char* name) {
    SServiceInfo* entry = Find(name);
    if (entry == nullptr) return true;
    const int index = static_cast<int>(entry - &m_slots[0]);
    entry->channel.reset();
    // With four entries and index 1, slot 2 moves to 1 and slot 3 to 2, which keeps the order and
    // leaves no gap. An open channel moves along with its entry and is not reopened.
    for (int i = index; i + 1 < m_count; ++i) {
        SServiceInfo& to = m_slots[i];
        SServiceInfo& from = m_slots[i + 1];
        std::memcpy(to.name, from.name, sizeof to.name);
        std::memcpy(to.displayName, from.displayName, sizeof to.displayName);
        std::memcpy(to.description, from.description, sizeof to.description);
        std::memcpy(to.executablePath, from.executablePath, sizeof to.executablePath);
        to.installed = from.installed;
        to.runState = from.runState;
        to.channel = std::move(from.channel);
    }
    m_slots[m_count - 1].channel.reset();
    --m_count;
    return true;
}

void SServiceList::Clear() {
    for (int i = 0; i < m_count; ++i) m_slots[i].channel.reset();
    m_count = 0;
}

}  // namespace zqm
