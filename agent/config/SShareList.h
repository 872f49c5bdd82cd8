#pragma once
// SShareList: the shares this agent serves to its peers ("ZQM_Share.ini":
// name|folder|four decimal options, 256 shares). The folder is taken
// relative to the working directory by the file-serving side.
//
// Over-long texts: a line whose name or folder exceeds 255 characters is
// skipped whole and takes no slot (a cut folder would serve another folder).
//
// Threads: filled once at start-up, read-only afterwards. Lock() serialises
// the file-system queries made on behalf of a share (taken by the
// file-serving side, not by this class). Owns: its fixed table and the lock.
#include <cstdint>
#include <memory>
#include <mutex>

namespace zqm {

struct SShareInfo {
    char name[256] = {};           // first component of every remote path (case-sensitive)
    char folder[256] = {};         // relative to the working directory
    std::int32_t options[4] = {};  // read by no operation of the program
};

class SShareList {
public:
    static constexpr int kCapacity = 256;

    SShareList();
    ~SShareList();
    SShareList(const SShareList&) = delete;
    SShareList& operator=(const SShareList&) = delete;

    // True when the file could be opened (the list is rebuilt from it).
    bool LoadShares(const char* path);

    const SShareInfo* FindShare(const char* name) const;
    int Count() const { return m_count; }
    const SShareInfo& At(int index) const { return m_shares[index]; }
    std::mutex& Lock() { return m_lock; }

private:
    int m_count = 0;
    std::unique_ptr<SShareInfo[]> m_shares;
    std::mutex m_lock;
};

}  // namespace zqm
