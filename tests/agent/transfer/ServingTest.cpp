// The serving side over real loopback connections: a share server on its
// own engine, a blocking peer asking for listings, files and deletions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "agent/config/SShareList.h"
#include "agent/transfer/SShareServer.h"
#include "common/fs/PackedFileTime.h"
#include "tests/agent/transfer/TransferFixture.h"

namespace zqm::test {
namespace {

// Drives a share server inside the test process through one blocking client and compares the
// answers with files the tests put on disk. SetUp builds the server's folder and a sibling folder
// that no share covers, loads the shares, starts the server and connects the client, in that
// order. The tests then send requests through List and Get, or message by message where the order
// or size of the packets matters. Refused requests are followed by good ones on the same
// connection, which shows that a refusal does not end it.
class ServingTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = m_dir.File("server");
        outside = m_dir.File("outside");
        fs::create_directories(base + "/data/sub/deeper");
        fs::create_directories(base + "/logs");
        fs::create_directories(outside);
        // A real file beside the server's folder: a path or link that got out would find
        // something, so a refusal is not just a missing file.
        WriteFile(outside + "/secret", "secret");
        // Lines with and without the extra fields are both loaded. SetUp creates no folder for
        // Other, and the root listing is still expected to name it.
        WriteFile(base + "/Config/ZQM_Share.ini",
                  "Data|data|0|0|0|0\nserverlog|logs\nOther|other\n");
        ASSERT_TRUE(m_shares.LoadShares((base + "/Config/ZQM_Share.ini").c_str()));
        m_server = std::make_unique<SShareServer>(m_shares, base);
        std::string error;
        SShareServerSettings settings;
        // Port 0 lets the system pick a free one, which Port() reports once Start has succeeded.
        settings.port = 0;
        ASSERT_TRUE(m_server->Start(settings, &error)) << error;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_server->Port()));
    }
    std::uint16_t Port() { return m_server->Port(); }

    void TearDown() override {
        // The client goes first, so the server is not taken down with this connection still open.
        client.Close();
        m_server.reset();
    }

    std::string base;
    std::string outside;
    // Connected by SetUp; tests that need a slow reader connect it again with a small receive
    // buffer.
    FrameClient client;

private:
    ScratchFolder m_dir{"agent"};
    // Declared before the server that is built from it, and so destroyed after it.
    SShareList m_shares;
    std::unique_ptr<SShareServer> m_server;
};

TEST_F(ServingTest, RootListingNamesEveryShareAsAFolder) {
    // Stepping up from a share leads to the same root as ".", with either kind of slash, and the
    // header is "." in each case.
    for (const char* path : {".", "Data\\..", "Other/.."}) {
        SCOPED_TRACE(path);
        const Listing l = List(client, path);
        ASSERT_TRUE(l.ended);
        EXPECT_EQ(l.header, ".");
        // The entry "." and the three shares, in the order of the share file. The size is asserted
        // because the loop below indexes four entries.
        ASSERT_EQ(l.entries.size(), 4u);
        const char* names[] = {".", "Data", "serverlog", "Other"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(l.entries[i].name, names[i]);
            EXPECT_EQ(l.entries[i].kind, wire::kEntryFolder);
            // Shares are listed with this one fixed time and not with a time of their folders.
            EXPECT_EQ(l.entries[i].time, 0xC0000000u);
        }
    }
}

TEST_F(ServingTest, FolderListingBeginsWithItsMarkersAndKeepsTheSizeRule) {
    WriteFile(base + "/data/a.txt", "abc");
    // An hour in the past, so the time in the listing can only match if it was taken from the file
    // and not from the clock.
    SetAge(base + "/data/a.txt", 3600);
    // Sparse files: no data is written.
    for (const auto& [name, size] :
         {std::pair<const char*, std::uintmax_t>{"exactly1g.bin", 1073741824u},
          {"over1g.bin", 1073741825u}}) {
        WriteFile(base + "/data/" + name, "");
        fs::resize_file(base + "/data/" + name, size);
    }
    const Listing l = List(client, "Data");
    ASSERT_TRUE(l.ended);
    EXPECT_EQ(l.header, "Data");
    ASSERT_GE(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].name, ".");
    EXPECT_EQ(l.entries[1].name, "..");
    ASSERT_NE(l.Find("a.txt"), nullptr);
    EXPECT_EQ(l.Find("a.txt")->kind, wire::kEntryFile);
    EXPECT_EQ(l.Find("a.txt")->time, PackedFileTimeOf(base + "/data/a.txt"));
    ASSERT_NE(l.Find("sub"), nullptr);
    EXPECT_EQ(l.Find("sub")->kind, wire::kEntryFolder);
    EXPECT_NE(l.Find("exactly1g.bin"), nullptr);
    EXPECT_EQ(l.Find("over1g.bin"), nullptr);

    // The header carries the resolved path, not the one asked for: the step into deeper and back
    // is gone.
    const Listing sub = List(client, "Data\\sub\\deeper\\..");
    ASSERT_TRUE(sub.ended);
    EXPECT_EQ(sub.header, "Data\\sub");
    EXPECT_NE(sub.Find("deeper"), nullptr);
}

TEST_F(ServingTest, ManyEntriesComeInPacketsOfAboutFifteenHundredBytes) {
    for (int i = 0; i < 300; ++i)
        WriteFile(base + "/data/sub/file_" + std::to_string(i) + ".dat", "x");
    // Sent by hand and read packet by packet, because the test is about how the entries are split
    // up.
    client.Send(wire::PathMessage(wire::kListRequest, "Data/sub"));
    int packets = 0;
    std::size_t entries = 0;
    for (;;) {
        const Body b = client.Read();
        ASSERT_FALSE(b.empty());
        if (FrameClient::Type(b) == wire::kListEnd) break;
        // Bodies of other types, such as the listing's header, do not count as entry packets.
        if (FrameClient::Type(b) != wire::kListEntries) continue;
        ++packets;
        // The same ceiling as for file data: a 2-byte type and at most 2044 bytes after it.
        EXPECT_LE(b.size(), 2046u);
        const wire::MessageBody m(b.data(), b.size());
        // The callback ignores the entries; only the returned number is used.
        entries +=
            static_cast<std::size_t>(wire::ReadListEntries(m, [](const wire::FileListEntry&) {}));
    }
    EXPECT_EQ(entries, 303u);  // ".", "..", "deeper" and the files
    EXPECT_GE(packets, 4);
}

#ifndef _WIN32  // Linux only: symbolic links
TEST_F(ServingTest, ListingsThatDoNotResolveAreRefused) {
    fs::create_symlink(outside, base + "/data/escape");
    // Unknown shares, missing folders, a link that leads out and an empty path are refused alike.
    // Share names are matched with their case, so "data" does not find Data. Going up to the root
    // and down again, as in Data\..\Data, is refused too, although Data\.. alone lists the root.
    for (const char* path : {"Nope", "Data\\..\\Data", "Data/../../outside", "Data\\missing",
                             "Data\\escape", "data", "", ".."}) {
        SCOPED_TRACE(path);
        const Listing l = List(client, path);
        EXPECT_EQ(l.error, wire::kCannotList);
        // A refusal is the error alone: neither a header nor an end may come with it.
        EXPECT_FALSE(l.ended);
        EXPECT_TRUE(l.header.empty());
    }
    // The link is not listed either: its target lies outside the share.
    const Listing l = List(client, "Data");
    EXPECT_EQ(l.Find("escape"), nullptr);
}
#endif

TEST_F(ServingTest, FilesArriveWholeInChunksOfAtMost2044Bytes) {
    // Sizes around the chunk limit of 2044: nothing, one byte, just below, exactly full, a
    // multiple, a multiple with a rest, and a file of more than 1 MiB.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{2043}, std::size_t{2044},
          std::size_t{2044 * 3}, std::size_t{2044 * 3 + 5}, std::size_t{(1u << 20) + 17}}) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size);
        const std::string content = Content(name, size);
        WriteFile(base + "/data/sub/" + name, content);
        // Mixed slashes on purpose: the announcement must repeat the request as it was sent, not a
        // tidied form.
        const std::string request = "Data\\sub/" + name;
        const Transfer t = Get(client, request);
        ASSERT_TRUE(t.ended);
        EXPECT_EQ(t.announced, request);
        EXPECT_EQ(t.data, content);
        // Division rounded up: 2044 * 3 + 5 = 6137 bytes give (6137 + 2043) / 2044 = 4 chunks,
        // three full ones and one of 5 bytes. An empty file gives 0, so it is announced and ended
        // without data.
        EXPECT_EQ(t.chunks.size(), (size + 2043) / 2044);
        // Every chunk but the last must be full. Writing i + 1 < size() keeps the unsigned count
        // from wrapping when there are no chunks.
        for (std::size_t i = 0; i + 1 < t.chunks.size(); ++i) EXPECT_EQ(t.chunks[i], 2044u);
    }
}

TEST_F(ServingTest, ASecondRequestWhileSendingIsRefusedAndTheFirstGoesOn) {
    const std::string big = Content("big", 8u << 20);
    WriteFile(base + "/data/big.bin", big);
    WriteFile(base + "/data/small.bin", "small");
    // With 8 MiB to send and a receive buffer of 32768, the big file cannot be finished before the
    // second request arrives.
    ASSERT_TRUE(client.Connect("127.0.0.1", Port(), "", 32768));
    client.Send(wire::FileMessage(wire::kFileRequest, "Data\\big.bin"));
    // Sent before anything is read, so it meets a transfer that is still going on.
    client.Send(wire::FileMessage(wire::kFileRequest, "Data\\small.bin"));
    std::string data;
    bool refused = false;
    for (;;) {
        const Body b = client.Read();
        ASSERT_FALSE(b.empty());
        const std::uint16_t type = FrameClient::Type(b);
        // The refusal may turn up anywhere between the data packets, so it is noted without
        // leaving the loop.
        if (type == wire::kTransferError) {
            EXPECT_EQ(b.size(), 3u);
            EXPECT_EQ(b[2], wire::kCannotSendFile);
            refused = true;
        }
        if (type == wire::kFileData)
            data.append(reinterpret_cast<const char*>(b.data()) + 2, b.size() - 2);
        if (type == wire::kFileEnd) break;
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(data == big);
    // The server is free again.
    EXPECT_EQ(Get(client, "Data\\small.bin").data, "small");
}

TEST_F(ServingTest, AnAbandonedFileStopsAndTheNextOneIsServed) {
    WriteFile(base + "/data/big.bin", Content("big", 8u << 20));
    WriteFile(base + "/data/small.bin", "small");
    // A small receive buffer: the server cannot finish the file before the
    // abandon arrives.
    ASSERT_TRUE(client.Connect("127.0.0.1", Port(), "", 32768));
    client.Send(wire::FileMessage(wire::kFileRequest, "Data\\big.bin"));
    // Waiting for the announcement makes sure that the transfer has begun, so the abandon has
    // something to stop.
    ASSERT_EQ(FrameClient::Type(client.Read()), wire::kFileAnnounce);
    // The client abandons a file with the same message type the server refuses with; the code
    // inside tells them apart.
    client.Send(wire::ByteMessage(wire::kTransferError, wire::kAbandonFile));
    client.Send(wire::FileMessage(wire::kFileRequest, "Data\\small.bin"));
    // Data of the big file may still come before the small file's announce,
    // but no end of the big file and no refusal.
    for (;;) {
        const Body b = client.Read();
        ASSERT_FALSE(b.empty());
        const std::uint16_t type = FrameClient::Type(b);
        ASSERT_NE(type, wire::kFileEnd);
        ASSERT_NE(type, wire::kTransferError);
        if (type == wire::kFileAnnounce) break;
    }
    // Once the small file is announced, no leftover of the big one may follow: the next body must
    // already be its data.
    const Body data = client.Read();
    ASSERT_EQ(FrameClient::Type(data), wire::kFileData);
    EXPECT_EQ(std::string(data.begin() + 2, data.end()), "small");
}

#ifndef _WIN32  // Linux only: symbolic links
TEST_F(ServingTest, FileRequestsOutsideTheSharesAreRefused) {
    WriteFile(base + "/data/ok.txt", "ok");
    // It exists in the server's folder but in no share, so the climbing paths below would reach a
    // real file.
    WriteFile(base + "/top.txt", "top");
    fs::create_symlink(outside, base + "/data/escape");
    fs::create_symlink(outside + "/secret", base + "/data/secret_link");
    // A link whose target stays inside the share is served, which shows that the target decides
    // and not the fact that it is a link.
    fs::create_symlink(base + "/data/ok.txt", base + "/data/inside_link");
    // Paths that climb out, links that lead out, folders in place of files, empty or unknown
    // names, and doubled slashes. Each must give only the error, without an announcement or data.
    for (const char* path :
         {"Data\\..\\..\\outside\\secret", "Data/../top.txt", "Data\\sub\\..\\..\\top.txt",
          "Data\\escape\\secret", "Data\\secret_link", "Data\\sub", "Data", "..", "",
          "Nope\\ok.txt", "Data\\missing.txt", "Data//..//top.txt"}) {
        SCOPED_TRACE(path);
        const Transfer t = Get(client, path);
        EXPECT_EQ(t.error, wire::kCannotSendFile);
        EXPECT_TRUE(t.announced.empty());
        EXPECT_TRUE(t.data.empty());
    }
    EXPECT_EQ(Get(client, "Data\\inside_link").data, "ok");
    // Below the share, file names ignore case, whereas the share name itself does not.
    EXPECT_EQ(Get(client, "Data/OK.TXT").data, "ok");  // names are found without regard to case
}
#endif

#ifndef _WIN32  // Linux only: symbolic links
TEST_F(ServingTest, DeletionsHappenOnlyInsideTheLogShares) {
    WriteFile(base + "/logs/a.log", "a");
    WriteFile(base + "/logs/b.log", "b");
    WriteFile(base + "/data/c.log", "c");
    fs::create_symlink(outside + "/secret", base + "/logs/secret_link");
    fs::create_symlink(outside, base + "/logs/escape");
    for (const char* path :
         {"Data\\c.log", "serverlog\\..\\..\\outside\\secret", "serverlog\\escape\\secret",
          "serverlog\\secret_link", "serverlog", "ServerLog\\a.log"}) {
        client.Send(wire::PathMessage(wire::kDeleteLog, path));
    }
    // The one valid deletion comes last, so it also shows that the refused ones before it did not
    // stop the server from handling more.
    client.Send(wire::PathMessage(wire::kDeleteLog, "serverlog\\a.log"));
    // Nothing answers a deletion: a ping after them shows they were handled.
    client.Send(wire::TypeOnly(wire::kPing));
    const Body pong = client.ReadType(wire::kPingAnswer);
    EXPECT_EQ(pong, (Body{0x0D, 0x03}));
    EXPECT_FALSE(fs::exists(base + "/logs/a.log"));
    // No request named this file; it must survive the deletion of its neighbour.
    EXPECT_TRUE(fs::exists(base + "/logs/b.log"));
    EXPECT_TRUE(fs::exists(base + "/data/c.log"));
    EXPECT_TRUE(fs::exists(outside + "/secret"));
    // Checked on the link itself, because exists() would follow it to the target.
    EXPECT_TRUE(fs::is_symlink(base + "/logs/secret_link"));
}
#endif

TEST_F(ServingTest, MalformedAndUnknownBodiesLeaveTheConnectionUsable) {
    const std::vector<Body> bodies = {
        {0x03, 0x03},            // listing request without a length
        {0x03, 0x03, 200, 'D'},  // length beyond the body
        {0x07, 0x03, 0, 0},      // file request cut in its reserved field
        {0x0B, 0x03, 9},         // deletion cut short
        {0x02, 0x03},           {0x0D, 0x03}, {0x20, 0x03}, {0x01, 0x03, 7},  // unknown error code
    };
    // All bodies go out before anything is read. The ping behind them is answered only if the
    // server got past each one without closing the connection or losing its place in the stream.
    for (const Body& b : bodies) client.Send(b);
    client.Send(wire::TypeOnly(wire::kPing));
    // Refusals may come first; then the ping's answer.
    EXPECT_EQ(client.ReadType(wire::kPingAnswer).size(), 2u);
}

}  // namespace
}  // namespace zqm::test
