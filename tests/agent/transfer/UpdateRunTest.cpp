// Update runs between a real ZQM_Agent and a manager played by the test:
// either the share server (the same serving code zqm-manager runs) or a
// scripted peer at port 40901 that answers as a hostile or failing source
// would. Each test's manager has a loopback address of its own
// (127.x.y.z), so the agent connects back to it and to nobody else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "agent/config/SShareList.h"
#include "agent/protocol/ManagementMessages.h"
#include "agent/transfer/SShareServer.h"
#include "common/fs/PackedFileTime.h"
#include "tests/agent/transfer/AgentProcess.h"
#include "tests/agent/transfer/TransferFixture.h"
#include "tests/support/ChildProcess.h"

namespace zqm::test {
namespace {

std::string NextManagerAddress() {
    static std::atomic<int> counter{0};
    const int pid = static_cast<int>(::getpid());
    return "127." + std::to_string(pid / 250 % 250 + 1) + "." + std::to_string(pid % 250 + 1) +
           "." + std::to_string(counter.fetch_add(1) % 250 + 2);
}

Body EntryListing(const std::vector<wire::FileListEntry>& entries) {
    wire::ListingBuilder b;
    for (const auto& e : entries) b.Append(e.kind, e.time, e.name);
    return b.Take();
}

wire::FileListEntry Folder(const std::string& name) { return {wire::kEntryFolder, 0, name}; }
wire::FileListEntry File(const std::string& name, std::uint32_t time = 0x5A000000u) {
    return {wire::kEntryFile, time, name};
}

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        agentFolder = m_dir.File("agent");
        managerFolder = m_dir.File("manager");
        fs::create_directories(agentFolder + "/Config");
        fs::create_directories(managerFolder);
        manager = NextManagerAddress();
    }

    // Every agent must stop in order: a sanitizer report in it fails the test.
    void TearDown() override {
        if (agent != nullptr) {
            EXPECT_EQ(agent->Stop(), 0);
        }
    }

    void StartAgent(const std::string& updateList, const std::string& settings = "") {
        WriteFile(agentFolder + "/Config/ZQM_Update.ini", updateList);
        agent = std::make_unique<AgentProcess>(AgentProgram(), agentFolder, settings);
        ASSERT_NE(agent->Port(), 0) << "the agent did not start";
        ASSERT_TRUE(client.Connect("127.0.0.1", agent->Port(), manager));
    }

    void StartShareServer(const std::string& shareFile) {
        WriteFile(managerFolder + "/shares.ini", shareFile);
        ASSERT_TRUE(shares.LoadShares((managerFolder + "/shares.ini").c_str()));
        server = std::make_unique<SShareServer>(shares, managerFolder);
        SShareServerSettings settings;
        settings.listenAddress = manager;
        std::string error;
        ASSERT_TRUE(server->Start(settings, &error)) << error;
    }

    // Sends 0x201 and returns the agent's answer (-1 when none came); the
    // bodies before the answer are kept.
    // A run refused because another test held the machine's update mutex
    // for a moment (2) is asked for again.
    int RequestRun(FrameClient& c, std::vector<Body>* before = nullptr) {
        for (int attempt = 0;; ++attempt) {
            WaitForNoUpdateRun();
            const int result = RequestRunOnce(c, before);
            if (result != 2 || attempt == 20) return result;
        }
    }
    int RequestRunOnce(FrameClient& c, std::vector<Body>* before) {
        c.Send(wire::TypeOnly(wire::kUpdateRequest));
        for (;;) {
            const Body b = c.Read(15000);
            if (b.empty()) return -1;
            if (FrameClient::Type(b) == wire::kUpdateResult) return b.size() == 3 ? b[2] : -1;
            if (before != nullptr) before->push_back(b);
        }
    }
    // Sends 0x201 for a run against the scripted source.
    void RequestScriptedRun() {
        WaitForNoUpdateRun();
        client.Send(wire::TypeOnly(wire::kUpdateRequest));
    }
    int RequestRun() { return RequestRun(client); }

    // Reads 0x403 flags until the run-ended flag; false when it never came.
    bool WaitRunEnd(int timeoutMs = 60000) {
        for (;;) {
            const Body b = client.ReadType(wire::kUpdateFlag, timeoutMs);
            if (b.size() != 3) return false;
            if (b[2] == 0) return true;
        }
    }

    // A listed service that no game server serves: each console command
    // for it holds the agent's dispatcher 250 ms (see HoldDispatcher).
    void ListUnservedService() {
        WriteFile(agentFolder + "/Config/ZQM_Service.ini",
                  "zq_game|Tavrin Game Server|Tavrin Game Server|bin\\zq_game.exe\n");
    }
    // Holds the dispatcher about 2 s with console commands: what a peer
    // sends meanwhile, and its close, reach the agent's workers while the
    // frames still wait for the dispatcher.
    void HoldDispatcher() {
        for (int i = 0; i < 8; ++i) client.Send(wire::ConsoleCommand("zq_game", "status"));
    }

    // A ping answered after earlier bodies shows they were handled.
    void Sync() {
        client.Send(wire::TypeOnly(wire::kPing));
        ASSERT_EQ(client.ReadType(wire::kPingAnswer).size(), 2u);
    }

    std::string Outside() { return m_dir.File("outside"); }
    std::string AgentLog() { return ReadFile(agentFolder + "/Log/ZQM_Agent.log"); }
    // The agent's log once it holds the text (or after 15 s).
    // The log once it holds the text at or after the offset `from` (a run's
    // lines follow those of the runs before it in the same log).
    std::string AgentLogWith(const std::string& text, std::size_t from = 0) {
        for (int i = 0; i < 300; ++i) {
            const std::string log = AgentLog();
            if (log.size() > from && log.find(text, from) != std::string::npos) return log;
            ::usleep(50000);
        }
        return AgentLog();
    }
    std::string Local(const std::string& relative) { return agentFolder + "/" + relative; }

    std::string agentFolder;
    std::string managerFolder;
    std::string manager;
    FrameClient client;
    SShareList shares;
    std::unique_ptr<SShareServer> server;
    std::unique_ptr<AgentProcess> agent;

private:
    ScratchFolder m_dir{"agent"};
};

// The source side played by the test, one message at a time.
class ScriptedSource {
public:
    bool Listen(const std::string& address) { return m_listener.Listen(address, 40901); }
    // The agent probes the source with a connection it closes at once, then
    // connects for the run: the second connection is the run's.
    bool Accept() {
        const int probe = m_listener.Accept(15000);
        if (probe < 0) return false;
        ::close(probe);
        const int fd = m_listener.Accept(15000);
        if (fd < 0) return false;
        m_peer = std::make_unique<FrameClient>(fd);
        return true;
    }
    // The next body's path when it is of this type; "<type N>" otherwise.
    std::string Expect(std::uint16_t type) {
        const Body b = m_peer->Read(15000);
        if (b.empty()) return "<closed>";
        const wire::MessageBody m(b.data(), b.size());
        if (m.Type() != type) return "<type " + std::to_string(m.Type()) + ">";
        std::string path;
        if (type == wire::kListRequest) wire::ReadPathMessage(m, path);
        if (type == wire::kFileRequest) wire::ReadFileMessage(m, path);
        if (type == wire::kTransferError) path = std::to_string(m.U8(2));
        return path;
    }
    void SendListing(const std::string& header, const std::vector<wire::FileListEntry>& entries) {
        m_peer->Send(wire::PathMessage(wire::kListHeader, header));
        m_peer->Send(EntryListing(entries));
        m_peer->Send(wire::TypeOnly(wire::kListEnd));
    }
    void SendFile(const std::string& announced, const std::string& data, bool end = true) {
        SendFileTo(*m_peer, announced, data, end);
    }
    static void SendFileTo(FrameClient& c, const std::string& announced, const std::string& data,
                           bool end = true) {
        c.Send(wire::FileMessage(wire::kFileAnnounce, announced));
        for (std::size_t at = 0; at < data.size(); at += 2044) {
            Body b = {0x09, 0x03};
            const std::size_t n = std::min<std::size_t>(2044, data.size() - at);
            b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + n));
            c.Send(b);
        }
        if (end) c.Send(wire::TypeOnly(wire::kFileEnd));
    }
    // One more connection of the run (FetchSessions above 1), after its probe.
    FrameClient* AcceptLane() {
        const int probe = m_listener.Accept(15000);
        if (probe < 0) return nullptr;
        ::close(probe);
        const int fd = m_listener.Accept(15000);
        if (fd < 0) return nullptr;
        m_lanes.push_back(std::make_unique<FrameClient>(fd));
        return m_lanes.back().get();
    }
    FrameClient& Peer() { return *m_peer; }
    bool PeerClosed() { return m_peer->PeerClosed(15000); }

private:
    FrameListener m_listener;
    std::unique_ptr<FrameClient> m_peer;
    std::vector<std::unique_ptr<FrameClient>> m_lanes;
};

// A source that answers every connection on a thread of its own from a
// script: listings by path (a path not in it is refused), files by path (a
// path not in it is refused), and a count of the requests for each path.
class ThreadedSource {
public:
    std::map<std::string, std::vector<wire::FileListEntry>> listings;
    std::map<std::string, std::string> files;

    ~ThreadedSource() { Stop(); }
    bool Start(const std::string& address) {
        if (!m_listener.Listen(address, 40901)) return false;
        m_accepting = std::thread([this] {
            while (!m_stop.load()) {
                const int fd = m_listener.Accept(100);
                if (fd < 0) continue;
                std::lock_guard<std::mutex> guard(m_lock);
                m_connections.emplace_back([this, fd] { Serve(fd); });
            }
        });
        return true;
    }
    void Stop() {
        if (!m_accepting.joinable()) return;
        m_stop.store(true);
        m_accepting.join();
        for (std::thread& t : m_connections) t.join();
        m_connections.clear();
    }
    std::map<std::string, int> Requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.clear();
    }

private:
    void Serve(int fd) {
        FrameClient c(fd);
        for (;;) {
            const Body b = c.Read(30000);
            if (b.empty()) return;  // closed (or a probe)
            const wire::MessageBody m(b.data(), b.size());
            std::string path;
            if (m.Type() == wire::kListRequest && wire::ReadPathMessage(m, path)) {
                Count(path);
                const auto found = listings.find(path);
                if (found == listings.end()) {
                    c.Send(wire::ByteMessage(wire::kTransferError, wire::kCannotList));
                    continue;
                }
                c.Send(wire::PathMessage(wire::kListHeader, path));
                c.Send(EntryListing(found->second));
                c.Send(wire::TypeOnly(wire::kListEnd));
            } else if (m.Type() == wire::kFileRequest && wire::ReadFileMessage(m, path)) {
                Count(path);
                const auto found = files.find(path);
                if (found == files.end())
                    c.Send(wire::ByteMessage(wire::kTransferError, wire::kCannotSendFile));
                else
                    ScriptedSource::SendFileTo(c, path, found->second);
            }
        }
    }
    void Count(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_requests[path];
    }

    FrameListener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_accepting;
    std::mutex m_lock;
    std::vector<std::thread> m_connections;
    std::map<std::string, int> m_requests;
};

// Every file under folder: its relative path, content and packed time.
std::map<std::string, std::string> TreeOf(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(e.path(), folder).string();
        tree[relative] = e.is_directory() ? std::string("<folder>")
                                          : ReadFile(e.path().string()) + "@" +
                                                std::to_string(PackedFileTimeOf(e.path().string()));
    }
    return tree;
}

// The update lines of a log text, without their time stamps.
std::vector<std::string> UpdateLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find("update ");
        if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(UpdateRunTest, NestedTreesAreBroughtUpToDateAndASecondRunRequestsNothing) {
    const std::string pack = managerFolder + "/pack";
    WriteFile(pack + "/a.txt", "new a");
    WriteFile(pack + "/empty.txt", "");
    WriteFile(pack + "/bin/prog", Content("prog", 2044 * 5));
    WriteFile(pack + "/bin/sub/deep.dat", Content("deep", 100000));
    WriteFile(pack + "/bin/sub/deeper/x.txt", "x");
    WriteFile(pack + "/skip.update", "never");
    WriteFile(pack + "/Skip2.UPDATERENAMEBAK", "never");
    WriteFile(pack + "/same.txt", "remote");
    WriteFile(pack + "/zlast.txt", "z");
    for (const auto& e : fs::recursive_directory_iterator(pack)) SetAge(e.path().string(), 100);
    SetAge(pack + "/a.txt", 7200);
    SetAge(pack + "/same.txt", 3600);
    // Local state: an old a.txt, a same.txt with the remote's time (not
    // requested, so its content stays), and a running program to replace.
    WriteFile(Local("upd/a.txt"), "old a");
    WriteFile(Local("upd/same.txt"), "local");
    fs::last_write_time(Local("upd/same.txt"), fs::last_write_time(pack + "/same.txt"));
    fs::create_directories(Local("upd/bin"));
    fs::copy_file("/bin/sleep", Local("upd/bin/prog"));
    ChildOptions quiet;
    quiet.output = ChildStream::Inherit;
    ChildProcess running({Local("upd/bin/prog"), "60"}, quiet);
    ASSERT_TRUE(running.Started()) << running.StartError();

    StartShareServer("Pack|pack\n");
    StartAgent("main|upd|Pack\n");
    ASSERT_EQ(RequestRun(), 0);
    ASSERT_TRUE(WaitRunEnd());

    EXPECT_EQ(ReadFile(Local("upd/a.txt")), "new a");
    EXPECT_EQ(PackedFileTimeOf(Local("upd/a.txt")), PackedFileTimeOf(pack + "/a.txt"));
    EXPECT_TRUE(fs::exists(Local("upd/empty.txt")));
    EXPECT_EQ(fs::file_size(Local("upd/empty.txt")), 0u);
    EXPECT_TRUE(ReadFile(Local("upd/bin/prog")) == Content("prog", 2044 * 5));
    EXPECT_TRUE(ReadFile(Local("upd/bin/sub/deep.dat")) == Content("deep", 100000));
    EXPECT_EQ(ReadFile(Local("upd/bin/sub/deeper/x.txt")), "x");
    EXPECT_EQ(ReadFile(Local("upd/zlast.txt")), "z");
    EXPECT_EQ(ReadFile(Local("upd/same.txt")), "local");
    EXPECT_FALSE(fs::exists(Local("upd/skip.update")));
    EXPECT_FALSE(fs::exists(Local("upd/Skip2.UPDATERENAMEBAK")));
    for (const auto& e : fs::recursive_directory_iterator(Local("upd"))) {
        EXPECT_NE(e.path().extension(), ".update") << e.path();
    }
    // The program kept running while its file was replaced.
    EXPECT_TRUE(running.Running());

    EXPECT_EQ(server->Counters().filesServed.load(), 6u);
    EXPECT_EQ(server->Counters().filesFailed.load(), 0u);
    const std::string log = AgentLog();
    EXPECT_NE(log.find("update item finished: Pack -> upd: 6 files fetched"), std::string::npos)
        << log;

    // Nothing changed at the source: the second run lists, and fetches nothing.
    const auto listings = server->Counters().listings.load();
    ASSERT_EQ(RequestRun(), 0);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(server->Counters().filesServed.load(), 6u);
    EXPECT_EQ(server->Counters().listings.load(), listings + 4);
}

TEST_F(UpdateRunTest, TheAgentServesItsOwnShares) {
    WriteFile(agentFolder + "/Config/ZQM_Share.ini", "AgentLog|Log\nFiles|files\n");
    const std::string content = Content("served", 300000);
    WriteFile(agentFolder + "/files/x.bin", content);
    StartAgent("");
    const Listing root = List(client, ".");
    ASSERT_TRUE(root.ended);
    ASSERT_EQ(root.entries.size(), 3u);
    EXPECT_EQ(root.entries[2].name, "Files");
    const Transfer t = Get(client, "Files\\x.bin");
    ASSERT_TRUE(t.ended);
    EXPECT_TRUE(t.data == content);
    EXPECT_EQ(Get(client, "Files\\..\\Config\\ZQM_Agent.ini").error, wire::kCannotSendFile);
}

TEST_F(UpdateRunTest, LocalNamesAreMatchedWithoutRegardToCase) {
    WriteFile(managerFolder + "/pack/Readme.txt", "remote readme");
    WriteFile(managerFolder + "/pack/Other.txt", "new other");
    SetAge(managerFolder + "/pack/Readme.txt", 600);
    SetAge(managerFolder + "/pack/Other.txt", 600);
    WriteFile(Local("upd/README.TXT"), "local readme");
    fs::last_write_time(Local("upd/README.TXT"),
                        fs::last_write_time(managerFolder + "/pack/Readme.txt"));
    WriteFile(Local("upd/OTHER.TXT"), "old other");
    StartShareServer("Pack|pack\n");
    StartAgent("k|upd|Pack\n");
    ASSERT_EQ(RequestRun(), 0);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(ReadFile(Local("upd/README.TXT")), "local readme");  // same time: not requested
    EXPECT_EQ(ReadFile(Local("upd/OTHER.TXT")), "new other");      // replaced under its local name
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Local("upd")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OTHER.TXT", "README.TXT"}));
    EXPECT_EQ(server->Counters().filesServed.load(), 1u);
}

TEST_F(UpdateRunTest, ItemsAreTakenLastToFirstAndAnUnlistableItemIsPassedOver) {
    WriteFile(managerFolder + "/one/1.txt", "1");
    WriteFile(managerFolder + "/two/2.txt", "2");
    StartShareServer("One|one\nTwo|two\n");
    StartAgent("first|f1|One\nmissing|fm|Nowhere\nsecond|f2|Two\n");
    ASSERT_EQ(RequestRun(), 0);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(ReadFile(Local("f1/1.txt")), "1");
    EXPECT_EQ(ReadFile(Local("f2/2.txt")), "2");
    EXPECT_TRUE(fs::is_directory(Local("fm")));  // created before the listing was refused
    const std::string log = AgentLog();
    const auto second = log.find("update item started: Two");
    const auto missing = log.find("update item started: Nowhere");
    const auto first = log.find("update item started: One");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_LT(second, missing);
    EXPECT_LT(missing, first);
}

TEST_F(UpdateRunTest, AnEmptyUpdateListGivesARunThatEndsAtOnce) {
    StartShareServer("One|one\n");
    StartAgent("");
    std::vector<Body> before;
    ASSERT_EQ(RequestRun(client, &before), 0);
    std::vector<Body> flags;
    for (const Body& b : before) {
        if (FrameClient::Type(b) == wire::kUpdateFlag) flags.push_back(b);
    }
    // Both flags come before the answer.
    EXPECT_EQ(flags, (std::vector<Body>{{0x03, 0x04, 1}, {0x03, 0x04, 0}}));
}

TEST_F(UpdateRunTest, WithNoManagerListeningTheRunIsRefusedWithoutAFlag) {
    StartAgent("main|upd|Pack\n");
    std::vector<Body> before;
    EXPECT_EQ(RequestRun(client, &before), 1);
    for (const Body& b : before) EXPECT_NE(FrameClient::Type(b), wire::kUpdateFlag);
}

TEST_F(UpdateRunTest, DuringARunASecondRequestIsRefusedAndListCommandsAreDropped) {
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    ListUnservedService();
    StartAgent("k1|one|X\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    ASSERT_EQ(source.Expect(wire::kListRequest), "X");
    EXPECT_EQ(client.ReadType(wire::kUpdateResult), (Body{0x02, 0x02, 0}));

    // The run is held at its first listing.
    FrameClient other;
    ASSERT_TRUE(other.Connect("127.0.0.1", agent->Port(), manager));
    // Asked once: RequestRun would first wait (30 s) for the run to end.
    EXPECT_EQ(RequestRunOnce(other, nullptr), 1);
    client.Send(wire::KeyMessage(wire::kRemoveUpdateItem, "k1"));
    Sync();
    EXPECT_EQ(ReadFile(agentFolder + "/Config/ZQM_Update.ini"), "k1|one|X\n");

    // The source drops in the middle of a file: the run ends, and the part
    // written stays under its ".update" name, also when the agent sees the
    // close before it has handled the file's frames.
    source.SendListing("X", {Folder("."), Folder(".."), File("big.bin")});
    ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\big.bin");
    HoldDispatcher();
    source.SendFile("X\\big.bin", Content("big", 2044 * 3), false);
    source.Peer().Close();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_FALSE(fs::exists(Local("one/big.bin")));
    ASSERT_TRUE(fs::exists(Local("one/big.bin.update")));
    EXPECT_EQ(fs::file_size(Local("one/big.bin.update")), 2044u * 3);
    EXPECT_NE(AgentLog().find("update item ended early: X -> one"), std::string::npos);

    client.Send(wire::KeyMessage(wire::kRemoveUpdateItem, "k1"));
    Sync();
    EXPECT_EQ(ReadFile(agentFolder + "/Config/ZQM_Update.ini"), "");
}

// A source that sends a whole file and closes at once: the file is put in
// place although the agent sees the close before it handles the file.
TEST_F(UpdateRunTest, AFileSentWholeJustBeforeTheSourceClosesIsPutInPlace) {
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    ListUnservedService();
    StartAgent("k|item|X\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    ASSERT_EQ(source.Expect(wire::kListRequest), "X");
    source.SendListing("X", {Folder("."), Folder(".."), File("a.txt"), File("last.bin")});
    ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\last.bin");
    HoldDispatcher();
    const std::string content = Content("last", 2044 * 2 + 7);
    source.SendFile("X\\last.bin", content);
    source.Peer().Close();
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_TRUE(ReadFile(Local("item/last.bin")) == content);
    EXPECT_FALSE(fs::exists(Local("item/last.bin.update")));
    // The next file was asked for on the closed connection: the item ends
    // early, with the file before it fetched.
    EXPECT_FALSE(fs::exists(Local("item/a.txt")));
    EXPECT_NE(AgentLog().find("update item ended early: X -> item: the connection ended (1 files "
                              "fetched, 0 failed)"),
              std::string::npos)
        << AgentLog();
}

TEST_F(UpdateRunTest, ARefusedSubFolderLeavesBothBasesWithTheParent) {
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    StartAgent("k|item|X\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    ASSERT_EQ(source.Expect(wire::kListRequest), "X");
    source.SendListing("X",
                       {Folder("."), Folder(".."), File("a.txt"), Folder("sub"), File("z.txt")});
    ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\z.txt");
    source.SendFile("X\\z.txt", "z");
    ASSERT_EQ(source.Expect(wire::kListRequest), "X\\sub");
    source.Peer().Send(wire::ByteMessage(wire::kTransferError, wire::kCannotList));
    ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\a.txt");
    source.SendFile("X\\a.txt", "a");
    EXPECT_TRUE(source.PeerClosed());
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(ReadFile(Local("item/a.txt")), "a");
    EXPECT_EQ(ReadFile(Local("item/z.txt")), "z");
    EXPECT_TRUE(fs::is_empty(Local("item/sub")));
    // The log names the folder whose listing was refused, not its parent.
    EXPECT_NE(AgentLog().find("update item X: listing of X\\sub refused"), std::string::npos)
        << AgentLog();
}

TEST_F(UpdateRunTest, AHostileSourceCannotWriteOutsideTheItemFolder) {
    fs::create_directories(Outside());
    fs::create_directories(Local("item"));
    fs::create_directory_symlink(Outside(), Local("item/linkdir"));
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    StartAgent("k|item|X\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    ASSERT_EQ(source.Expect(wire::kListRequest), "X");
    source.SendListing(
        "X", {Folder("."), Folder(".."), File("good.txt"), Folder("."), Folder("."),
              File("../evil1"), File("a\\evil2"), File("/tmp/evil3"), File(".."), File("."),
              File(""), Folder("../up"), Folder("sub/x"), Folder("linkdir"),
              // Requests for these would not fit the wire: never cut, never sent.
              Folder(std::string(254, 'd')), File(std::string(254, 'f')), File("other.txt")});
    // other.txt is asked for; an announce of another path is abandoned.
    ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\other.txt");
    source.SendFile("X\\..\\..\\evil4", "evil");
    ASSERT_EQ(source.Expect(wire::kTransferError), "3");
    // The stray "." entries do not move the walk out of the item folder.
    ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\good.txt");
    source.SendFile("X\\good.txt", "good");
    EXPECT_TRUE(source.PeerClosed());  // no listing of linkdir or of any unsafe name
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(ReadFile(Local("item/good.txt")), "good");
    EXPECT_TRUE(fs::is_empty(Outside()));
    for (const auto& e : fs::recursive_directory_iterator(fs::path(agentFolder).parent_path())) {
        EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << e.path();
    }
    for (const auto& e : fs::recursive_directory_iterator(Local("item"))) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "good.txt" || name == "linkdir") << e.path();
    }
}

TEST_F(UpdateRunTest, EntriesBeyondTheListCapacityAreDropped) {
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    StartAgent("k|item|X\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    ASSERT_EQ(source.Expect(wire::kListRequest), "X");
    source.Peer().Send(wire::PathMessage(wire::kListHeader, "X"));
    std::vector<wire::FileListEntry> entries = {Folder("."), Folder("..")};
    for (int i = 0; i < 4100; ++i) entries.push_back(File("f" + std::to_string(10000 + i)));
    wire::ListingBuilder listing;
    for (const auto& e : entries) {
        if (listing.Full()) source.Peer().Send(listing.Take());
        listing.Append(e.kind, e.time, e.name);
    }
    source.Peer().Send(listing.Take());
    source.Peer().Send(wire::TypeOnly(wire::kListEnd));
    // 4096 entries are kept: the two markers and f10000 to f14093; the walk
    // starts at the last one kept.
    EXPECT_EQ(source.Expect(wire::kFileRequest), "X\\f14093");
    source.Peer().Close();
    EXPECT_TRUE(WaitRunEnd());
}

// Remote names that differ only in case name one local file or folder, as
// on Windows: a folder created for "Dir" is the one "DIR" then enters, and
// a file fetched as "case.txt" is the one "Case.txt" replaces.
TEST_F(UpdateRunTest, NamesThatDifferOnlyInCaseMeetInOneLocalEntry) {
    const std::string pack = managerFolder + "/pack";
    WriteFile(pack + "/DIR/a.txt", "a");
    WriteFile(pack + "/Dir/b.txt", "b");
    WriteFile(pack + "/Case.txt", "upper");
    WriteFile(pack + "/case.txt", "lower");
    SetAge(pack + "/Case.txt", 200);
    SetAge(pack + "/case.txt", 100);
    StartShareServer("Pack|pack\n");
    StartAgent("k|upd|Pack\n");
    ASSERT_EQ(RequestRun(), 0);
    ASSERT_TRUE(WaitRunEnd());
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Local("upd"))) {
        names.push_back(fs::relative(e.path(), Local("upd")).string());
    }
    std::sort(names.begin(), names.end());
    // "case.txt" and "Dir" come first in the walk (it takes a listing from
    // its end), so theirs are the local spellings.
    EXPECT_EQ(names, (std::vector<std::string>{"Dir", "Dir/a.txt", "Dir/b.txt", "case.txt"}));
    EXPECT_EQ(ReadFile(Local("upd/case.txt")), "upper");
    EXPECT_EQ(server->Counters().filesServed.load(), 4u);
    EXPECT_EQ(AgentLog().find("update file failed"), std::string::npos) << AgentLog();
}

// A dangling symbolic link under a target name is replaced like any file.
TEST_F(UpdateRunTest, ADanglingLinkAtATargetNameIsReplaced) {
    WriteFile(managerFolder + "/pack/a.txt", "new a");
    fs::create_directories(Local("upd"));
    fs::create_symlink(Local("upd/gone"), Local("upd/a.txt"));
    StartShareServer("Pack|pack\n");
    StartAgent("k|upd|Pack\n");
    ASSERT_EQ(RequestRun(), 0);
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Local("upd/a.txt"))));
    EXPECT_EQ(ReadFile(Local("upd/a.txt")), "new a");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Local("upd/a.txt.update"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Local("upd/a.txt.updaterenamebak"))));
}

// A source that sends a file without end: past 1073741824 bytes (more than
// any serving side sends) the file is abandoned with 0x301 code 3, what was
// written is removed, and the walk goes on with the next file.
TEST_F(UpdateRunTest, AFileSentWithoutEndIsAbandonedPastTheLargestSize) {
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    StartAgent("k|item|X\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    ASSERT_EQ(source.Expect(wire::kListRequest), "X");
    source.SendListing("X", {Folder("."), Folder(".."), File("next.txt"), File("endless.bin")});
    ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\endless.bin");
    source.Peer().Send(wire::FileMessage(wire::kFileAnnounce, "X\\endless.bin"));
    Body chunk = {0x09, 0x03};
    chunk.resize(2 + 2044, 'e');
    // Whole chunks up to the limit, then one more.
    const std::uint64_t chunks = 1073741824ull / 2044 + 2;
    for (std::uint64_t i = 0; i < chunks; ++i) ASSERT_TRUE(source.Peer().Send(chunk));
    ASSERT_EQ(source.Expect(wire::kTransferError), "3");
    ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\next.txt");
    source.SendFile("X\\next.txt", "next");
    EXPECT_TRUE(source.PeerClosed());
    ASSERT_TRUE(WaitRunEnd());
    EXPECT_EQ(ReadFile(Local("item/next.txt")), "next");
    EXPECT_FALSE(fs::exists(Local("item/endless.bin")));
    EXPECT_FALSE(fs::exists(Local("item/endless.bin.update")));
    EXPECT_NE(AgentLog().find("endless.bin.update: the peer sent more than 1073741824 bytes"),
              std::string::npos)
        << AgentLog();
}

// A source that nests a folder in itself at every listing: the walk stops
// entering once the local path would pass 267 characters, then unwinds and
// ends the run.
TEST_F(UpdateRunTest, AFolderNestedWithoutEndIsEnteredOnlyToTheLongestLocalPath) {
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    StartAgent("k|item|X\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    int listings = 0;
    for (std::string path = source.Expect(wire::kListRequest);
         path.rfind("X", 0) == 0 && listings < 400; path = source.Expect(wire::kListRequest)) {
        ++listings;
        source.SendListing("X", {Folder("."), Folder(".."), Folder("a")});
    }
    source.Peer().Close();
    ASSERT_TRUE(WaitRunEnd());
    const std::size_t base = Local("item").size();
    // Each level adds "/a"; the deepest local folder is 267 characters at most.
    EXPECT_EQ(listings, static_cast<int>((267 - base) / 2) + 1);
    std::size_t deepest = 0;
    for (const auto& e : fs::recursive_directory_iterator(Local("item"))) {
        deepest = std::max(deepest, e.path().string().size());
    }
    EXPECT_LE(deepest, 267u);
    EXPECT_GT(deepest, 265u);
    EXPECT_NE(AgentLog().find("skipped: the local path is too long"), std::string::npos)
        << AgentLog();
}

// Refused requests are logged for the first ten of a connection; the others
// are counted in one line naming the peer when the connection ends, and the
// next connection starts afresh.
TEST_F(UpdateRunTest, RequestsRefusedToAPeerAreLoggedTenPerConnection) {
    WriteFile(agentFolder + "/Config/ZQM_Share.ini", "Files|files\n");
    fs::create_directories(agentFolder + "/files");
    StartAgent("");
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(Get(client, "Files\\missing" + std::to_string(i)).error, wire::kCannotSendFile);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(List(client, "Nowhere" + std::to_string(i)).error, wire::kCannotList);
    client.Close();
    const std::string ended = "file transfer with " + manager + ":";
    std::string log = AgentLogWith(ended);
    EXPECT_EQ(Occurrences(log, "not sent: no such file in the shares"), 10u) << log;
    EXPECT_EQ(Occurrences(log, "SFileServer: listing of"), 0u);
    const auto line = log.find(ended);
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.find("ended: 20 more refused requests and failed files not logged", line),
              std::string::npos)
        << log;

    FrameClient again;
    ASSERT_TRUE(again.Connect("127.0.0.1", agent->Port(), manager));
    EXPECT_EQ(List(again, "Nowhere").error, wire::kCannotList);
    log = AgentLogWith("SFileServer: listing of \"Nowhere\" refused");
    EXPECT_NE(log.find("SFileServer: listing of \"Nowhere\" refused"), std::string::npos) << log;
}

// The same bound on the fetching side: a source that refuses every file of
// its listing.
TEST_F(UpdateRunTest, FilesASourceRefusesAreLoggedTenPerConnection) {
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    StartAgent("k|item|X\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    ASSERT_EQ(source.Expect(wire::kListRequest), "X");
    std::vector<wire::FileListEntry> entries = {Folder("."), Folder("..")};
    for (int i = 0; i < 40; ++i) entries.push_back(File("f" + std::to_string(100 + i)));
    source.SendListing("X", entries);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(source.Expect(wire::kFileRequest), "X\\f" + std::to_string(139 - i));
        source.Peer().Send(wire::ByteMessage(wire::kTransferError, wire::kCannotSendFile));
    }
    EXPECT_TRUE(source.PeerClosed());
    ASSERT_TRUE(WaitRunEnd());
    const std::string ended = "file transfer with " + manager + ":40901 ended: 30 more";
    const std::string log = AgentLogWith(ended);
    EXPECT_EQ(Occurrences(log, "update file failed: X\\f"), 10u) << log;
    EXPECT_NE(log.find(ended), std::string::npos) << log;
    EXPECT_NE(log.find("update item finished: X -> item: 0 files fetched (0 bytes), 0 unchanged, 0 "
                       "skipped, 40 failed"),
              std::string::npos)
        << log;
}

// What a run over four connections leaves, and what it logs, is what a run
// over one leaves and logs: a share server's tree with sub-folders, files
// with and without news, names of the replacement convention and names that
// meet in one local entry (a local name in another case, two remote names
// that differ only in case).
TEST_F(UpdateRunTest, FourFetchSessionsLeaveAndLogWhatOneDoes) {
    const std::string pack = managerFolder + "/pack";
    for (int i = 0; i < 24; ++i) {
        WriteFile(pack + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat",
                  Content("f" + std::to_string(i), 1000 * i));
    }
    WriteFile(pack + "/d0/deep/x.txt", "x");
    WriteFile(pack + "/big.bin", Content("big", 300000));
    WriteFile(pack + "/Readme.txt", "remote readme");
    WriteFile(pack + "/Dup.txt", "upper");
    WriteFile(pack + "/dup.txt", "lower");
    WriteFile(pack + "/same.txt", "remote");
    WriteFile(pack + "/skip.update", "never");
    for (const auto& e : fs::recursive_directory_iterator(pack)) SetAge(e.path().string(), 100);
    SetAge(pack + "/same.txt", 3600);
    StartShareServer("Pack|pack\n");

    struct Outcome {
        std::map<std::string, std::string> tree;
        std::vector<std::string> lines;
        std::uint64_t served = 0;
    };
    auto run = [&](int sessions) {
        fs::remove_all(Local("upd"));
        WriteFile(Local("upd/README.TXT"), "local readme");
        WriteFile(Local("upd/same.txt"), "local");
        fs::last_write_time(Local("upd/same.txt"), fs::last_write_time(pack + "/same.txt"));
        const std::size_t logAt = AgentLog().size();
        const std::uint64_t servedBefore = server->Counters().filesServed.load();
        StartAgent("main|upd|Pack\n", "FetchSessions=" + std::to_string(sessions) + "\n");
        Outcome o;
        EXPECT_EQ(RequestRun(), 0);
        EXPECT_TRUE(WaitRunEnd());
        o.tree = TreeOf(Local("upd"));
        o.lines = UpdateLines(AgentLogWith("update run ended", logAt).substr(logAt));
        o.served = server->Counters().filesServed.load() - servedBefore;
        EXPECT_EQ(agent->Stop(), 0);
        agent.reset();
        client.Close();
        return o;
    };
    const Outcome one = run(1);
    const Outcome four = run(4);
    EXPECT_EQ(one.served, 28u);  // the second of Dup.txt and dup.txt meets the first, same time
    EXPECT_EQ(four.served, one.served);
    EXPECT_EQ(four.tree, one.tree);
    EXPECT_EQ(four.lines, one.lines);
    EXPECT_EQ(one.tree.at("README.TXT").substr(0, 13), "remote readme");
    EXPECT_EQ(one.tree.at("same.txt").substr(0, 5), "local");
    EXPECT_EQ(one.tree.count("skip.update"), 0u);
}

// Against a source that refuses some files and a sub-folder's listing, four
// connections write the same files and the same log lines, in the same
// order, as one, and ask for every file once.
TEST_F(UpdateRunTest, FourFetchSessionsAgainstAScriptedSourceMatchOne) {
    ThreadedSource source;
    source.listings["X"] = {Folder("."),   Folder(".."),  File("a1"), Folder("refused"), File("a2"),
                            Folder("sub"), File("gone1"), File("a3"), File("gone2")};
    source.listings["X\\sub"] = {Folder("."), Folder(".."), File("s1"), File("gone3"), File("s2")};
    for (const char* name : {"X\\a1", "X\\a2", "X\\a3", "X\\sub\\s1", "X\\sub\\s2"})
        source.files[name] = Content(name, 5000);
    ASSERT_TRUE(source.Start(manager));

    auto run = [&](int sessions) {
        fs::remove_all(Local("item"));
        source.ClearRequests();
        const std::size_t logAt = AgentLog().size();
        StartAgent("k|item|X\n", "FetchSessions=" + std::to_string(sessions) + "\n");
        EXPECT_EQ(RequestRun(), 0);
        EXPECT_TRUE(WaitRunEnd());
        std::pair<std::map<std::string, std::string>, std::vector<std::string>> outcome = {
            TreeOf(Local("item")),
            UpdateLines(AgentLogWith("update run ended", logAt).substr(logAt))};
        for (const auto& [path, count] : source.Requests()) EXPECT_EQ(count, 1) << path;
        EXPECT_EQ(source.Requests().size(), 11u);
        EXPECT_EQ(agent->Stop(), 0);
        agent.reset();
        client.Close();
        return outcome;
    };
    const auto one = run(1);
    const auto four = run(4);
    EXPECT_EQ(four.first, one.first);
    EXPECT_EQ(four.second, one.second);
    EXPECT_EQ(one.first.size(), 7u);  // five files, sub, and refused (made before its listing)
    const std::string lines = [&] {
        std::string all;
        for (const std::string& l : one.second) all += l + "\n";
        return all;
    }();
    EXPECT_EQ(Occurrences(lines, "update file failed"), 3u) << lines;
    EXPECT_EQ(Occurrences(lines, "listing of X\\refused refused"), 1u) << lines;
}

// A second connection that ends in the middle of a file loses nothing and
// doubles nothing: its file is asked for again on the first connection.
TEST_F(UpdateRunTest, AFetchSessionThatEndsMidFileHandsItsFileBack) {
    ScriptedSource source;
    ASSERT_TRUE(source.Listen(manager));
    StartAgent("k|item|X\n", "FetchSessions=2\n");
    RequestScriptedRun();
    ASSERT_TRUE(source.Accept());
    FrameClient* lane = source.AcceptLane();
    ASSERT_NE(lane, nullptr);
    ASSERT_EQ(source.Expect(wire::kListRequest), "X");
    source.SendListing("X", {Folder("."), Folder(".."), File("f1"), File("f2"), File("f3")});
    // The last entry goes to the second connection, the next to the first.
    const Body onLane = lane->Read(15000);
    std::string path;
    ASSERT_TRUE(wire::ReadFileMessage(wire::MessageBody(onLane.data(), onLane.size()), path));
    EXPECT_EQ(path, "X\\f3");
    ScriptedSource::SendFileTo(*lane, "X\\f3", Content("partial", 5000), false);
    lane->Close();
    std::multiset<std::string> asked;
    for (int i = 0; i < 3; ++i) {
        const std::string p = source.Expect(wire::kFileRequest);
        asked.insert(p);
        source.SendFile(p, Content(p, 5000));
    }
    EXPECT_EQ(asked, (std::multiset<std::string>{"X\\f1", "X\\f2", "X\\f3"}));
    EXPECT_TRUE(source.PeerClosed());
    ASSERT_TRUE(WaitRunEnd());
    for (const char* name : {"f1", "f2", "f3"}) {
        EXPECT_TRUE(ReadFile(Local("item/") + name) == Content(std::string("X\\") + name, 5000))
            << name;
        EXPECT_FALSE(fs::exists(Local("item/") + name + ".update")) << name;
    }
    const std::string log = AgentLogWith("update run ended");
    EXPECT_NE(log.find("update item finished: X -> item: 3 files fetched (15000 bytes)"),
              std::string::npos)
        << log;
}

// A listing reads every time by full path: the agent's working directory,
// which its other threads rely on, never changes while it runs.
TEST_F(UpdateRunTest, ListingsLeaveTheWorkingDirectoryAlone) {
    WriteFile(agentFolder + "/Config/ZQM_Share.ini", "Files|files\n");
    for (int i = 0; i < 2000; ++i) WriteFile(agentFolder + "/files/f" + std::to_string(i), "");
    StartAgent("");
    const std::string cwdLink = "/proc/" + std::to_string(agent->Pid()) + "/cwd";
    const fs::path home = fs::read_symlink(cwdLink);
    std::atomic<bool> listing{true};
    std::atomic<int> elsewhere{0};
    std::thread watcher([&] {
        while (listing.load()) {
            std::error_code ec;
            const fs::path now = fs::read_symlink(cwdLink, ec);
            if (!ec && now != home) elsewhere.fetch_add(1);
        }
    });
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(List(client, "Files").ended);
    listing.store(false);
    watcher.join();
    EXPECT_EQ(elsewhere.load(), 0);
}

}  // namespace
}  // namespace zqm::test
