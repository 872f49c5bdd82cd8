#include "net/listen/SAddressFilter.h"

namespace zqm {

std::uint32_t SAddressFilter::Lookup(std::mutex& lock, const Map& map, std::uint32_t address) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = map.find(address);
    return it == map.end() ? 0 : it->second;
}

bool SAddressFilter::Allowed(std::uint32_t address) {
    if (m_useAllow && Lookup(m_allowLock, m_allow, address) != 0) return true;
    // If the allow list is not in use, this refuses every address.
    if (m_allowOnly) return false;
    if (m_useDeny && Lookup(m_denyLock, m_deny, address) != 0) return false;
    return true;
}

bool SAddressFilter::Admit(std::uint32_t address) {
    if (!Allowed(address)) return false;
    if (m_limit == 0) return true;
    std::lock_guard<std::mutex> guard(m_countLock);
    auto it = m_counts.find(address);
    const std::uint32_t count = it == m_counts.end() ? 0 : it->second;
    // Check and increment share one lock, so two threads cannot both take the last place. With a
    // limit of 2 the third connection is refused.
    if (count >= m_limit) return false;
    if (count == 0) {
        m_counts.emplace(address, 1);
    } else {
        it->second = count + 1;
    }
    return true;
}

void SAddressFilter::Release(std::uint32_t address) {
    std::lock_guard<std::mutex> guard(m_countLock);
    auto it = m_counts.find(address);
    if (it == m_counts.end()) return;
    // Erasing at 1 keeps zero counts out of the map, so a count of 0 in Admit means there is no
    // entry yet.
    if (it->second <= 1) {
        m_counts.erase(it);
    } else {
        --it->second;
    }
}

void SAddressFilter::Allow(std::uint32_t address, std::uint32_t value) {
    std::lock_guard<std::mutex> guard(m_allowLock);
    m_allow[address] = value;
}

void SAddressFilter::Deny(std::uint32_t address, std::uint32_t value) {
    std::lock_guard<std::mutex> guard(m_denyLock);
    m_deny[address] = value;
}

std::uint32_t SAddressFilter::CountOf(std::uint32_t address) {
    return Lookup(m_countLock, m_counts, address);
}

void SAddressFilter::Clear() {
    {
        std::lock_guard<std::mutex> g(m_allowLock);
        m_allow.clear();
    }
    {
        std::lock_guard<std::mutex> g(m_denyLock);
        m_deny.clear();
    }
    {
        std::lock_guard<std::mutex> g(m_countLock);
        m_counts.clear();
    }
}

}  // namespace zqm
