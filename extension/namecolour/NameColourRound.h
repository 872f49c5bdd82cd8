#pragma once
// One name-colour round: read the coloured characters from the game database
// and hand the host one 0xFF02 packet that lists them.
//
// Threads: runs on the extension's own thread.
// Owns: the colour table and the packet of one round, both freed before it returns.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "extension/db/SQuery.h"

namespace zqm {

constexpr std::uint16_t kNameColourCode = 0xFF02;
constexpr std::size_t kNameColourCapacity = 200;
constexpr const char* kNameColourQuery = "select top 200 charid,color from chars where color>0";

struct NameColour {
    std::uint32_t charId = 0;
    std::uint32_t colour = 0;
};

// What the round needs from the host.
class NameColourHost {
public:
    virtual ~NameColourHost() = default;
    // The host's packet-sending object (0 while the host has none).
    virtual std::uint32_t HostObject() = 0;
    // Hands the packet to the host object; the host takes it over before returning.
    virtual void SendNameColours(const std::uint8_t* packet, std::uint32_t length,
                                 std::uint32_t hostObject) = 0;
};

// The packet for n pairs: code 0xFF02, the pairs (id, colour; little-endian),
// then 16 zero bytes: 8 * n + 18 bytes.
std::vector<std::uint8_t> BuildNameColourPacket(const NameColour* pairs, std::size_t n);

// Reads a text as a signed decimal integer: optional blanks and sign, then
// digits; text without leading digits is 0; values beyond 32 bits are
// clamped to the signed 32-bit range.
std::int32_t ReadDecimal(const std::string& text);

// Runs one round: query, at most 200 pairs with the colour's top byte set to
// 0xFF, and the packet handed over when at least one row was read and the
// host's object is not 0. Returns the number of pairs handed over (0 when
// nothing was handed over).
std::size_t NameColourRound(SQuery& query, NameColourHost& host);

}  // namespace zqm
