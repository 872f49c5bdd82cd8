/*
 * Reads rows through SQuery, packs them into one packet and passes it to the host. The values are
 * copied into a fixed table first, so the query can drop its rows before the host is called. The
 * empty round releases them as well.
 */
#include "extension/namecolour/NameColourRound.h"

#include <array>

#include "common/text/DecimalValue.h"

namespace zqm {

namespace {

void PutU32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace

std::vector<std::uint8_t> BuildNameColourPacket(const NameColour* pairs, std::size_t n) {
    // For n = 2 this is 34 bytes: the code at 0, pairs at 2 and 10, and from 18 on the zeros set
    // here, which the loop never touches.
    std::vector<std::uint8_t> packet(8 * n + 18, 0);
    packet[0] = static_cast<std::uint8_t>(kNameColourCode & 0xFF);
    packet[1] = static_cast<std::uint8_t>(kNameColourCode >> 8);
    for (std::size_t i = 0; i < n; ++i) {
        PutU32(&packet[2 + 8 * i], pairs[i].charId);
        PutU32(&packet[2 + 8 * i + 4], pairs[i].colour);
    }
    return packet;
}

std::int32_t ReadDecimal(const std::string& text) { return DecimalValue(text); }

std::size_t NameColourRound(SQuery& query, NameColourHost& host) {
    std::array<NameColour, kNameColourCapacity> table{};  // cleared every round

    query.Execute(kNameColourQuery);  // an error keeps the rows read before it
    std::size_t rows = query.RowCount();
    // Keeps the loop inside the table whatever count the SQuery reports, not relying on the limit
    // in the query text.
    if (rows > kNameColourCapacity) rows = kNameColourCapacity;
    for (std::size_t i = 0; i < rows; ++i) {
        table[i].charId = static_cast<std::uint32_t>(ReadDecimal(query.FieldText(i, "charid")));
        // The OR overwrites whatever top byte the database holds: 255 becomes 0xFF0000FF.
        table[i].colour =
            static_cast<std::uint32_t>(ReadDecimal(query.FieldText(i, "color"))) | 0xFF000000u;
    }
    if (rows == 0) {
        query.ReleaseRows();
        return 0;
    }
    const std::vector<std::uint8_t> packet = BuildNameColourPacket(table.data(), rows);
    query.ReleaseRows();

    const std::uint32_t object = host.HostObject();
    if (object == 0) return 0;
    host.SendNameColours(packet.data(), static_cast<std::uint32_t>(packet.size()), object);
    return rows;
}

}  // namespace zqm
