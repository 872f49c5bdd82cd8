// The chat command "/ntplayer <number> <message>" and its 0xF106 packet,
// through the portable handler with a recording host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension/chat/ChatCommand.h"

namespace zqm {
namespace {

// Stands in for the game host and keeps what the handler asked for and sent. Only the numbers 15
// and -3 lead to a player.
class RecordingHost : public ChatHost {
public:
    void* FindPlayer(int number) override {
        // The number is noted before the answer is chosen, so failed lookups are visible too.
        found.push_back(number);
        return number == 15 || number == -3 ? &player : nullptr;
    }
    void SendToPlayer(void* target, const std::uint8_t* packet, std::size_t length) override {
        EXPECT_EQ(target, &player);
        // The bytes are copied, because the packet pointer need not outlive the call.
        sent.emplace_back(packet, packet + length);
    }
    // Only the address matters: it is the opaque target that has to come back in SendToPlayer.
    int player = 0;
    std::vector<int> found;
    std::vector<std::vector<std::uint8_t>> sent;
};

// Builds the expected packet: the code 0xF106 with its low byte first, a 16-bit little-endian
// length, the text and a NUL. The length counts the NUL but not the four header bytes, so "x"
// gives 06 F1 02 00 78 00.
std::vector<std::uint8_t> Notice(const std::string& message) {
    const std::size_t length = message.size() + 1;
    std::string bytes = "\x06\xF1";
    bytes += static_cast<char>(length & 0xFF);
    bytes += static_cast<char>(length >> 8);
    bytes += message;
    bytes += '\0';
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(ChatCommandTest, SendsTheNoticeToTheNamedPlayer) {
    RecordingHost host;
    HandleChatLine("/ntplayer 15 hello world", host);
    ASSERT_EQ(host.sent.size(), 1u);
    const std::vector<std::uint8_t> expected = {0x06, 0xF1, 12,  0,   'h', 'e', 'l', 'l',
                                                'o',  ' ',  'w', 'o', 'r', 'l', 'd', 0};
    EXPECT_EQ(host.sent[0], expected);  // 16 bytes: code, length 12, text and NUL
    EXPECT_EQ(host.found, std::vector<int>{15});
}

TEST(ChatCommandTest, ReadsTheFieldsLikeTheHostsFormat) {
    const std::string longest(259, 'm');
    const std::string tooLong(260, 'm');
    struct Case {
        std::string line;
        int number;           // 0: not the command, nothing looked up
        std::string message;  // empty: nothing sent
    };
    // These rows fix scanf-like reading: the prefix must match exactly and with its case, then
    // come a blank, a signed number and the rest of the line. The number 0 is treated as if none
    // had been given.
    const Case cases[] = {
        {"/ntplayer 15 x", 15, "x"},
        {"/ntplayer   15    spaced out  ", 15,
         "spaced out  "},                              // leading blanks skipped, trailing kept
        {"/ntplayer 15 first\nsecond", 15, "first"},   // the message ends at a line feed
        {"/ntplayer 15\nnext line", 15, "next line"},  // blanks before it include line feeds
        {"/ntplayer 15abc rest", 15, "abc rest"},      // the number ends at its last digit
        {"/ntplayer -3 minus", -3, "minus"},
        {"/ntplayer +15 plus", 15, "plus"},
        {"/ntplayer 15 " + longest, 15, longest},
        {"/ntplayer 15 " + tooLong, 0, ""},  // over 259 characters: the read fails, message empty
        {"/ntplayer", 0, ""},
        {"/ntplayer15 hello", 0, ""},
        {"/NTPLAYER 15 hello", 0, ""},
        {"/Ntplayer 15 hello", 0, ""},
        {" /ntplayer 15 hello", 0, ""},
        {"/ntplayer abc hello", 0, ""},
        {"/ntplayer 0 hello", 0, ""},
        {"/ntplayer 15", 0, ""},
        {"/ntplayer 15   ", 0, ""},
        {"/ntplayer 15 \n", 0, ""},
        {"", 0, ""},
        {"hello world", 0, ""},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        HandleChatLine(c.line.c_str(), host);
        SCOPED_TRACE(c.line.substr(0, 40));
        if (c.message.empty()) {
            // Without a usable message the player must not even be looked up, so the handler has
            // to check both fields before it calls the host.
            EXPECT_TRUE(host.found.empty());
            EXPECT_TRUE(host.sent.empty());
            continue;
        }
        ASSERT_EQ(host.found, std::vector<int>{c.number});
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0], Notice(c.message));
    }
    RecordingHost host;
    // A null line is ignored like an empty one.
    HandleChatLine(nullptr, host);
    EXPECT_TRUE(host.found.empty());
}

TEST(ChatCommandTest, LongestMessageMakesA264BytePacket) {
    RecordingHost host;
    HandleChatLine(("/ntplayer 15 " + std::string(259, 'z')).c_str(), host);
    ASSERT_EQ(host.sent.size(), 1u);
    // 4 header bytes, 259 characters and the NUL make 264.
    ASSERT_EQ(host.sent[0].size(), 264u);
    EXPECT_EQ(host.sent[0][2], 4);  // 260 = 0x0104, little-endian
    EXPECT_EQ(host.sent[0][3], 1);
    EXPECT_EQ(host.sent[0][263], 0);
}

TEST(ChatCommandTest, UnknownPlayerSendsNothing) {
    RecordingHost host;
    HandleChatLine("/ntplayer 99 hello", host);
    // The lookup did take place. It was the null result that stopped the packet.
    EXPECT_EQ(host.found, std::vector<int>{99});
    EXPECT_TRUE(host.sent.empty());
}

}  // namespace
}  // namespace zqm
