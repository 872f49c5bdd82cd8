// The chat command "/ntplayer <number> <message>" (the extension's portable
// code, built 64-bit here). What must hold: a recognised command starts with
// "/ntplayer ", has a non-zero number and a message of 1 to 259 characters on
// one line; the notice built from it is code 0xF106, the message length with
// its NUL, the message and its NUL; the handler sends exactly that notice to
// the player the host knows, and nothing otherwise.
#include <cstring>
#include <string>
#include <vector>

#include "extension/chat/ChatCommand.h"
#include "fuzz/FuzzCheck.h"

namespace {

class Host final : public zqm::ChatHost {
public:
    void* FindPlayer(int number) override {
        asked.push_back(number);
        return number % 2 == 0 ? this : nullptr;
    }
    void SendToPlayer(void* player, const std::uint8_t* packet, std::size_t length) override {
        ZQM_FUZZ_CHECK(player == this, "sent to a player the host does not know");
        ZQM_FUZZ_CHECK(length <= zqm::kChatNoticeMax, "notice of %zu bytes", length);
        sent.emplace_back(packet, packet + length);
    }
    std::vector<int> asked;
    std::vector<std::vector<std::uint8_t>> sent;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data),
                           size);  // ends at its first NUL for the reader
    zqm::ChatCommand command;
    const bool recognised = zqm::ParseChatCommand(text.c_str(), &command);
    Host host;
    zqm::HandleChatLine(text.c_str(), host);
    if (!recognised) {
        ZQM_FUZZ_CHECK(host.sent.empty(), "a line that is no command was sent");
        return 0;
    }
    ZQM_FUZZ_CHECK(std::strncmp(text.c_str(), "/ntplayer ", 10) == 0,
                   "recognised without the command word");
    ZQM_FUZZ_CHECK(command.number != 0, "recognised with number 0");
    const std::size_t n = strnlen(command.message, sizeof command.message);
    ZQM_FUZZ_CHECK(n >= 1 && n < sizeof command.message, "message of %zu characters", n);
    ZQM_FUZZ_CHECK(std::strchr(command.message, '\n') == nullptr, "message spans lines");

    std::uint8_t notice[zqm::kChatNoticeMax + 16];
    std::memset(notice, 0xAA, sizeof notice);
    const std::size_t length = zqm::BuildChatNotice(command.message, notice);
    ZQM_FUZZ_CHECK(length == n + 5, "notice of %zu bytes for a message of %zu", length, n);
    ZQM_FUZZ_CHECK(notice[0] == 0x06 && notice[1] == 0xF1, "code %02x%02x", notice[1], notice[0]);
    ZQM_FUZZ_CHECK(notice[2] + (notice[3] << 8) == static_cast<int>(n + 1), "length field %d",
                   notice[2] + (notice[3] << 8));
    ZQM_FUZZ_CHECK(std::memcmp(notice + 4, command.message, n + 1) == 0,
                   "message not copied with its NUL");
    ZQM_FUZZ_CHECK(notice[length] == 0xAA, "notice wrote past its length");

    ZQM_FUZZ_CHECK(host.asked.size() == 1 && host.asked[0] == command.number,
                   "player looked up %zu times", host.asked.size());
    if (command.number % 2 == 0) {
        ZQM_FUZZ_CHECK(host.sent.size() == 1 &&
                           host.sent[0] == std::vector<std::uint8_t>(notice, notice + length),
                       "the handler sent another notice");
    } else {
        ZQM_FUZZ_CHECK(host.sent.empty(), "sent to an unknown player");
    }
    return 0;
}
