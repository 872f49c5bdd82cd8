#pragma once
// SServiceList: the agent's list of managed services, kept in the service
// file "ZQM_Service.ini" (one entry a line: name|display name|description|
// executable path), with one console channel per entry.
//
// 256 slots; slots 0 to Count()-1 are in use, in file order. A slot that
// falls out of use keeps its texts: a later empty line of a loaded file takes
// the slot as it stands (see Load).
//
// Threads: no lock of its own; the agent uses it from one thread at a time
// (the caller keeps handlers and the periodic refresh apart).
// Owns: its slots and, through them, every attached console channel; the
// destructor closes every channel still attached.
#include <memory>

#include "agent/config/SServiceInfo.h"

namespace zqm {

class SServiceList {
public:
    static constexpr int kCapacity = 256;

    SServiceList();
    ~SServiceList();
    SServiceList(const SServiceList&) = delete;
    SServiceList& operator=(const SServiceList&) = delete;

    // Reads the service file. False only when it cannot be opened, and then
    // the list is left as it was. Otherwise the list is rebuilt from the file:
    //  - a line with no field takes the next slot as that slot stands;
    //  - a line whose name is already listed is skipped and takes no slot;
    //  - fields 2 to 4 fill display name, description and executable path;
    //    missing ones leave the slot's texts as they were; more are ignored;
    //  - a field keeps at most 255 characters; reading stops at 256 entries.
    // Channels attached before the load are closed; none is opened.
    bool Load(const char* path);
    // Writes every entry, in slot order, as "%s|%s|%s|%s\n", creating or
    // replacing the file as a whole (see ReplaceConfigFile). False when it
    // cannot be written; the old file then stays as it was.
    bool Save(const char* path) const;
    // Attaches and opens (agent's side, 2048 bytes) a new channel for every
    // entry, in slot order; a channel that fails to open stays attached.
    void OpenChannels();

    // The first entry whose name equals the given one exactly, or nullptr.
    SServiceInfo* Find(const char* name);
    const SServiceInfo* Find(const char* name) const;
    // Replaces the texts of the listed entry of that name (keeping its place,
    // installed flag and run state) or appends a new entry; either way a new
    // channel is attached and opened. nullptr when a new entry does not fit.
    SServiceInfo* AddOrReplace(const char* name, const char* displayName, const char* description,
                               const char* executablePath);
    // Removes the first entry of that name (its channel is closed) and moves
    // the later entries up. True in every case.
    bool Remove(const char* name);
    // Closes the channel of every entry in use and empties the list.
    void Clear();

    int Count() const { return m_count; }
    SServiceInfo& At(int index) { return m_slots[index]; }
    const SServiceInfo& At(int index) const { return m_slots[index]; }

private:
    static void AttachChannel(SServiceInfo& entry);

    int m_count = 0;
    std::unique_ptr<SServiceInfo[]> m_slots;
};

}  // namespace zqm
