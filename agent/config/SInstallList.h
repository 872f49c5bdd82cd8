#pragma once
// SInstallList: the install list ("ZQM_Install.ini": nine "|" fields a line,
// 256 entries). No operation of the program reads the entries; the list is
// kept so that the file is read as the program always has.
//
// Over-long texts: a line with a field longer than 255 characters is skipped
// whole and takes no slot.
//
// Threads: filled once at start-up. Owns: its fixed table.
#include <memory>

namespace zqm {

struct SInstallInfo {
    static constexpr int kFieldCount = 9;
    char fields[kFieldCount][256] = {};
};

class SInstallList {
public:
    static constexpr int kCapacity = 256;

    SInstallList();
    ~SInstallList();
    SInstallList(const SInstallList&) = delete;
    SInstallList& operator=(const SInstallList&) = delete;

    // True when the file could be opened (the list is rebuilt from it).
    // Unlike the other lists, equal first fields are all kept.
    bool LoadInstallList(const char* path);

    int Count() const { return m_count; }
    const SInstallInfo& At(int index) const { return m_entries[index]; }

private:
    int m_count = 0;
    std::unique_ptr<SInstallInfo[]> m_entries;
};

}  // namespace zqm
