#pragma once
// SAddressFilter: admission of accepted connections by IPv4 address: an
// allow list, a deny list, and a limit of simultaneous connections per
// address. Addresses are 32-bit values in network order, as in the socket
// address.
//
// Allowed: listed with a non-zero value on the allow list (when in use) ->
// allowed; else listed on the deny list (when in use) -> refused; else
// allowed, unless allow-list-only is set (then only listed peers pass; the
// kit's security default, since the protocol has no authentication).
// Threads: any; each map has its own lock. Owns: the three maps.
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zqm {

class SAddressFilter {
public:
    bool Allowed(std::uint32_t address);
    bool Admit(std::uint32_t address);
    void Release(std::uint32_t address);

    void SetLimit(std::uint32_t maxPerAddress) { m_limit = maxPerAddress; }
    std::uint32_t Limit() const { return m_limit; }
    void UseAllowList(bool on) { m_useAllow = on; }
    void UseDenyList(bool on) { m_useDeny = on; }
    void SetAllowListOnly(bool on) { m_allowOnly = on; }
    void Allow(std::uint32_t address, std::uint32_t value = 1);
    void Deny(std::uint32_t address, std::uint32_t value = 1);
    // Current number of admitted connections of an address.
    std::uint32_t CountOf(std::uint32_t address);
    void Clear();

private:
    using Map = std::unordered_map<std::uint32_t, std::uint32_t>;
    static std::uint32_t Lookup(std::mutex& lock, const Map& map, std::uint32_t address);

    std::uint32_t m_limit = 0;
    bool m_useAllow = false;
    bool m_useDeny = false;
    bool m_allowOnly = false;
    std::mutex m_allowLock;
    Map m_allow;
    std::mutex m_denyLock;
    Map m_deny;
    std::mutex m_countLock;
    Map m_counts;
};

}  // namespace zqm
