#pragma once
// SUpdateList: the updater's two lists, the update list ("ZQM_Update.ini":
// key|local folder|remote path, 256 items) and the update-server list
// ("ZQM_UpdateServer.ini": host[:port] a line, 64 entries). The update run
// walks the update list; the update-list commands edit it and save it back.
//
// Over-long texts: a "|" line with a field too long for its buffer (more
// than 255 characters) is skipped whole and takes no slot, and so is a
// server line whose host (spaces removed) exceeds 31 characters: a cut key,
// folder, path or host would name something else. Server lines beyond the
// 64th are not read.
//
// Threads: no lock of its own. The list is edited only while no update run
// walks it (the caller keeps the two apart); loading happens once at start-up.
// Owns: its fixed tables.
#include <cstdint>
#include <memory>

namespace zqm {

struct SUpdateInfo {
    char key[256] = {};          // unique within the list (case-sensitive)
    char localFolder[256] = {};  // folder on this machine that receives the files
    char remotePath[256] = {};   // share name, optionally "\" and a path inside it
};

struct SUpdateServerInfo {
    std::int32_t port = 0;
    char host[32] = {};  // host name or dotted address, up to 31 characters
};

class SUpdateList {
public:
    static constexpr int kCapacity = 256;
    static constexpr int kServerCapacity = 64;
    static constexpr std::int32_t kDefaultPort = 40901;

    SUpdateList();
    ~SUpdateList();
    SUpdateList(const SUpdateList&) = delete;
    SUpdateList& operator=(const SUpdateList&) = delete;

    // Each: true when the file could be opened (the list is then rebuilt from
    // it), false otherwise (the list is left untouched).
    bool LoadUpdateList(const char* path);
    bool LoadUpdateServers(const char* path);
    // Writes every item as "%s|%s|%s\n" (key, local folder, remote path),
    // replacing the file as a whole (see ReplaceConfigFile); false when it
    // cannot be written, and the old file then stays as it was.
    bool SaveUpdateList(const char* path) const;

    // Overwrites the local folder and remote path of the item with this key,
    // keeping its place, or appends a new item. False when a new item does
    // not fit (256 items) or a text is longer than 255 characters.
    bool AddOrReplaceUpdateItem(const char* key, const char* localFolder, const char* remotePath);
    // Removes the first item with this key, moving later items down. Always true.
    bool RemoveUpdateItem(const char* key);
    void ClearUpdateList() { m_updateCount = 0; }

    const SUpdateInfo* FindUpdateItem(const char* key) const;
    int UpdateCount() const { return m_updateCount; }
    const SUpdateInfo& UpdateItem(int index) const { return m_items[index]; }
    int ServerCount() const { return m_serverCount; }
    const SUpdateServerInfo& Server(int index) const { return m_servers[index]; }

private:
    int m_updateCount = 0;
    std::unique_ptr<SUpdateInfo[]> m_items;
    int m_serverCount = 0;
    SUpdateServerInfo m_servers[kServerCapacity];
};

}  // namespace zqm
