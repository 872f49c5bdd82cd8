#pragma once
// PackageList: the patch packages of the patcher window's list, kept sorted
// as a sorted list box keeps them (without regard to ASCII case, equal texts
// by their bytes), each path at most once ignoring case. The window shows it;
// the headless mode runs it directly.
//
// Threads: the patcher's one thread.
// Owns: its texts.
#include <string>
#include <vector>

namespace zqm {

class PackageList {
public:
    static constexpr std::size_t kMaxPath = 1023;

    // The entry's index when the list holds the path ignoring case, else -1.
    int Find(const std::string& path) const;
    // Inserts the path (cut to 1023 characters) at its sorted place; the
    // index, or -1 when the list already holds it.
    int Add(const std::string& path);
    void Remove(int index);

    int Count() const { return int(m_paths.size()); }
    const std::string& At(int index) const { return m_paths[std::size_t(index)]; }
    const std::vector<std::string>& Paths() const { return m_paths; }

private:
    std::vector<std::string> m_paths;
};

// Where a sorted list box selects after its selected entry at index was
// deleted from a list that now holds count entries: the same position, or
// the last entry when the deleted one was the last; -1 for an empty list.
int SelectionAfterRemove(int index, int count);

}  // namespace zqm
