#include "patcher/app/PackageList.h"

#include <algorithm>

#include "common/text/AsciiCase.h"
#include "patcher/config/Wildcard.h"

namespace zqm {

namespace {

bool SortsBefore(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so those above 127 sort after ASCII whatever the signedness
        // of char.
        const unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

int PackageList::Find(const std::string& path) const {
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        if (EqualsIgnoreAsciiCase(m_paths[i], path)) return int(i);
    }
    return -1;
}

int PackageList::Add(const std::string& path) {
    // Cut before the search, so duplicates are judged by the text that would be stored.
    const std::string text = path.substr(0, kMaxPath);
    if (Find(text) >= 0) return -1;
    const auto at = std::upper_bound(m_paths.begin(), m_paths.end(), text, SortsBefore);
    const int index = int(at - m_paths.begin());
    m_paths.insert(at, text);
    return index;
}

void PackageList::Remove(int index) {
    if (index >= 0 && index < Count()) m_paths.erase(m_paths.begin() + index);
}

int SelectionAfterRemove(int index, int count) {
    if (count <= 0) return -1;
    // Deleting index 2 of three entries leaves count 2 and selects index 1.
    return std::min(index, count - 1);
}

}  // namespace zqm
