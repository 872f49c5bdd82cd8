/*
 * Holds two separate tables, each with its own count: the items to update and the servers to get
 * them from. Each loader resets its count only once its file is open, then adds a slot for each
 * line it keeps. Items can be edited in memory afterwards, and SaveUpdateList must be called to
 * put the edits on disk. The server table has no editing or saving here.
 */
#include "agent/config/SUpdateList.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "agent/config/ConfigText.h"

namespace zqm {

namespace {

constexpr std::size_t kMaxText = kTextFieldSize - 1;
constexpr std::size_t kMaxHost = sizeof(SUpdateServerInfo::host) - 1;

bool TextFits(const char* text) { return text == nullptr || std::strlen(text) <= kMaxText; }

// Stands in an empty text for null. The result still ends in a NUL, which lets data() be passed on
// as a C string.
std::string_view View(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

SUpdateList::SUpdateList() : m_items(new SUpdateInfo[kCapacity]) {}
SUpdateList::~SUpdateList() = default;

bool SUpdateList::LoadUpdateList(const char* path) {
    ConfigLineReader reader;
    if (!reader.Open(path)) return false;
    m_updateCount = 0;
    const char* line = nullptr;
    while (m_updateCount < kCapacity && reader.Next(&line)) {
        std::string_view fields[3];
        const int found = SplitFields(line, fields, 3);
        const int used = found < 3 ? found : 3;
        if (!FieldsFit(fields, used, kMaxText)) continue;
        SUpdateInfo& item = m_items[m_updateCount];
        if (found > 0) {
            const std::string key(fields[0]);
            if (FindUpdateItem(key.c_str()) != nullptr) continue;  // the first line of a key wins
            CopyTextField(item.key, fields[0]);
            if (found > 1) CopyTextField(item.localFolder, fields[1]);
            if (found > 2) CopyTextField(item.remotePath, fields[2]);
        }
        ++m_updateCount;
    }
    return true;
}

bool SUpdateList::LoadUpdateServers(const char* path) {
    ConfigLineReader reader;
    if (!reader.Open(path)) return false;
    m_serverCount = 0;
    const char* line = nullptr;
    while (m_serverCount < kServerCapacity && reader.Next(&line)) {
        const std::string_view text(line);
        const std::size_t colon = text.find(':');
        std::string host;
        // Without a colon, substr takes the whole line. The reader leaves the CR of a CR LF line
        // end in place, so it is dropped here along with the spaces.
        for (char c : text.substr(0, colon)) {
            if (c != ' ' && c != '\r' && c != '\n') host.push_back(c);
        }
        if (host.size() > kMaxHost) continue;  // a cut host would name another machine
        SUpdateServerInfo& server = m_servers[m_serverCount];
        // Clears what an earlier load left in the slot, so that an old port cannot pass to a line
        // that names none.
        server = SUpdateServerInfo{};
        CopyTextField(server.host, host);
        if (colon != std::string_view::npos && colon + 1 < text.size()) {
            server.port = DecimalValue(text.substr(colon + 1));
        }
        // Both "alpha" and "alpha:" leave the port at 0 and so get 40901, as does a port that
        // reads as 0.
        if (server.port == 0) server.port = kDefaultPort;
        ++m_serverCount;
    }
    return true;
}

bool SUpdateList::SaveUpdateList(const char* path) const {
    std::string text;
    for (int i = 0; i < m_updateCount; ++i) {
        const SUpdateInfo& item = m_items[i];
        text.append(item.key).append("|").append(item.localFolder).append("|");
        text.append(item.remotePath).append("\n");
    }
    return ReplaceConfigFile(path, text);
}

const SUpdateInfo* SUpdateList::FindUpdateItem(const char* key) const {
    if (key == nullptr) return nullptr;
    for (int i = 0; i < m_updateCount; ++i) {
        if (std::strcmp(m_items[i].key, key) == 0) return &m_items[i];
    }
    return nullptr;
}

bool SUpdateList::AddOrReplaceUpdateItem(const char* key, const char* localFolder,
                                         const char* remotePath) {
    // All three texts are checked before anything changes, so a refused call leaves the list as it
    // was.
    if (!TextFits(key) || !TextFits(localFolder) || !TextFits(remotePath)) return false;
    // FindUpdateItem never matches a null key, so null is turned into "" first; a second call with
    // null then replaces the empty-key item instead of adding another.
    SUpdateInfo* item = const_cast<SUpdateInfo*>(FindUpdateItem(View(key).data()));
    if (item == nullptr) {
        if (m_updateCount >= kCapacity) return false;
        item = &m_items[m_updateCount++];
        CopyTextField(item->key, View(key));
    }
    CopyTextField(item->localFolder, View(localFolder));
    CopyTextField(item->remotePath, View(remotePath));
    return true;
}

bool SUpdateList::RemoveUpdateItem(const char* key) {
    const SUpdateInfo* found = FindUpdateItem(key);
    if (found == nullptr) return true;
    const int index = static_cast<int>(found - &m_items[0]);
    // The items hold nothing but character arrays, so plain assignment copies them whole. A
    // pointer or reference to a later item shows its successor afterwards.
    for (int i = index; i + 1 < m_updateCount; ++i) m_items[i] = m_items[i + 1];
    --m_updateCount;
    return true;
}

}  // namespace zqm
