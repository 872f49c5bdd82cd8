// zqm-manager serve-ui's API over HTTP against real ZQM_Agents on this
// machine, a port where nothing listens, and a game server's console side.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/agent/dashboard/DashboardProcess.h"
#include "tests/agent/fleet/FleetMember.h"
#include "tests/agent/transfer/AgentProcess.h"
#include "tests/agent/transfer/TransferFixture.h"
#include "tests/support/ProcessRun.h"

namespace zqm::test {
namespace {

// The text of an event stream, read on a thread of its own until the
// server ends it (the fixture's TearDown stops the server before its
// reader goes).
class EventReader {
public:
    // The thread uses this object through the captured pointer, so a reader must stay at one
    // address for its whole life; the fixture holds each one by unique_ptr. The result of Get is
    // dropped, and a stream that could not be opened shows only as text that never arrives.
    explicit EventReader(int port) {
        m_thread = std::thread([this, port] {
            httplib::Client client("127.0.0.1", port);
            // Limits how long the stream may stay silent, not how long it may last. After 60
            // seconds without data Get returns, and later events are missed.
            client.set_read_timeout(60, 0);
            // Called for each piece of data as it arrives. A piece need not end where an event
            // ends, so the pieces are simply joined and Saw splits them later. Returning true
            // keeps the stream open; false would end it.
            client.Get("/api/events", [this](const char* data, std::size_t size) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_text.append(data, size);
                return true;
            });
        });
    }
    ~EventReader() {
        // Waits until the stream is over, so the server has to stop first or this blocks until the
        // read timeout. Without the join, destroying a running std::thread would end the program.
        if (m_thread.joinable()) m_thread.join();
    }
    // Returns a copy made under the lock, so callers can search it while the reader goes on
    // adding.
    std::string Text() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_text;
    }
    // Whether an event names the agent with this service state.
    bool Saw(const std::string& agent, const std::string& service, const std::string& state) {
        // The search runs on one snapshot, as the text can grow in the meantime.
        const std::string text = Text();
        const std::string wanted = "{\"name\":\"" + service + "\",\"state\":\"" + state + "\"}";
        for (std::size_t at = text.find("data: "); at != std::string::npos;
             at = text.find("data: ", at + 1)) {
            // An event runs from "data: " to the blank line after it. If the last event has not
            // fully arrived, find gives npos and the substring takes all the rest, so a
            // half-received event is searched as far as it goes.
            const std::string event = text.substr(at, text.find("\n\n", at) - at);
            // Looks only within the agent's own entry. All agents here list a zq_game, so a search
            // through the whole event could match another agent's service.
            if (EntryOf(event, agent).find(wanted) != std::string::npos) return true;
        }
        return false;
    }

private:
    // Guards m_text, which the reader's thread appends to while the test's thread reads it.
    std::mutex m_lock;
    std::string m_text;
    std::thread m_thread;
};

// Starts three real agents and a dashboard that knows them and one dead port from a fleet file.
// Tests send requests through m_client, read the agents' side through m_members, and follow
// changes through the event readers. SetUp returns only when the dashboard has an outcome for all
// four agents, so each test begins from a settled fleet.
class DashboardApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& member : m_members) {
            member = std::make_unique<FleetMember>();
            ASSERT_TRUE(member->Start("127.0.0.1"));
        }
        // Nothing is started on this port, so w2-dead is refused on every attempt.
        m_deadPort = FreePort();
        // Written after the agents have started, because their ports are known only then, and
        // before the dashboard, which reads the file.
        WriteFile(m_folder.File("fleet.ini"),
                  "[world1]\n" + Line("w1-a", "127.0.0.1", m_members[0]->Port()) +
                      Line("w1-b", "127.0.0.1", m_members[1]->Port()) + "[world2]\n" +
                      Line("w2-a", "127.0.0.1", m_members[2]->Port()) +
                      Line("w2-dead", "127.0.0.1", m_deadPort));
        ASSERT_TRUE(m_dashboard.Start(m_folder.Text()));
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_dashboard.Port());
        m_client->set_read_timeout(30, 0);
        // Waits for the three live agents to be reachable and for the dead one to carry its
        // "cannot connect" reason. Being unreachable alone is not enough, as the tests below
        // compare the reason as well.
        ASSERT_TRUE(WaitForFleet([](const std::string& fleet) {
            return fleet.find(
                       "\"reachable\":false,\"updating\":false,\"reason\":\"cannot connect") !=
                       std::string::npos &&
                   EntryOf(fleet, "w2-a").find("\"reachable\":true") != std::string::npos &&
                   EntryOf(fleet, "w1-a").find("\"reachable\":true") != std::string::npos &&
                   EntryOf(fleet, "w1-b").find("\"reachable\":true") != std::string::npos;
        }));
    }
    // Runs before the members are destroyed. Stopping the server ends the open streams, so the
    // readers' joins return without waiting for their timeout.
    void TearDown() override { EXPECT_EQ(m_dashboard.Stop(), 0); }

    // Gives an empty string when the request fails or is not answered with 200. A wait condition
    // should therefore look for text that must be present; one that asks for text to be absent
    // would be met by a failed request.
    std::string Fleet() {
        const auto r = m_client->Get("/api/fleet");
        return r && r->status == 200 ? r->body : "";
    }
    template <class Condition>
    bool WaitForFleet(Condition condition, int timeoutMs = 30000) {
        // Each try fetches the fleet anew, so the condition is tested on fresh answers until it
        // holds or the time is up.
        return testing::WaitUntil([&] { return condition(Fleet()); }, timeoutMs);
    }
    // The default body is an empty object, which is what start and stop are sent. The result is
    // empty if no answer came, so callers check it before they read the status.
    httplib::Result Post(const std::string& path, const httplib::Headers& headers,
                         const std::string& body = "{}") {
        return m_client->Post(path.c_str(), headers, body, "application/json");
    }
    httplib::Headers Bearer() const { return {{"Authorization", "Bearer " + m_dashboard.Token()}}; }

    // The reference stays good when more readers are added: the vector may move its pointers, but
    // not the readers they point to.
    EventReader& Events() {
        m_events.push_back(std::make_unique<EventReader>(m_dashboard.Port()));
        return *m_events.back();
    }

    ScratchFolder m_folder{"dashboard"};
    std::unique_ptr<FleetMember> m_members[3];
    std::uint16_t m_deadPort = 0;
    DashboardProcess m_dashboard;
    std::unique_ptr<httplib::Client> m_client;
    // Declared last and so destroyed first. The readers join their threads here, which is why the
    // dashboard must already be stopped by TearDown.
    std::vector<std::unique_ptr<EventReader>> m_events;
};

TEST_F(DashboardApiTest, FleetListsEveryAgentAndServiceAndThePageHasItsPolicy) {
    const std::string fleet = Fleet();
    const std::string port0 = std::to_string(m_members[0]->Port());
    // Compares the entry as a whole, which also fixes the order of the fields and shows that a
    // reachable agent has no reason.
    EXPECT_EQ(EntryOf(fleet, "w1-a"),
              "{\"name\":\"w1-a\",\"address\":\"127.0.0.1:" + port0 +
                  "\",\"reachable\":true,\"updating\":false,\"services\":[{\"name\":\"zq_game\","
                  "\"state\":\"stopped\"}]}");
    for (const char* name : {"w1-b", "w2-a"}) {
        EXPECT_NE(EntryOf(fleet, name)
                      .find("\"services\":[{\"name\":\"zq_game\",\"state\":"
                            "\"stopped\"}]"),
                  std::string::npos)
            << fleet;
    }
    EXPECT_NE(EntryOf(fleet, "w2-dead")
                  .find("\"reachable\":false,\"updating\":false,\"reason\":\"cannot connect to "
                        "127.0.0.1:" +
                        std::to_string(m_deadPort) + ": connection refused"),
              std::string::npos)
        << fleet;
    // Position 0 means that the answer begins with w1-a, the first agent in the fleet file.
    EXPECT_EQ(fleet.find("{\"agents\":[{\"name\":\"w1-a\""), 0u) << "file order";

    for (const char* path : {"/", "/dashboard.js", "/dashboard.css", "/api/fleet"}) {
        const auto page = m_client->Get(path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->status, 200) << path;
        // The policy has to start with default-src 'none', so whatever is not allowed by a later
        // directive is refused. The API's answer carries it just like the page and its files.
        EXPECT_EQ(page->get_header_value("Content-Security-Policy").find("default-src 'none'; "),
                  0u)
            << path;
    }
    const auto page = m_client->Get("/");
    EXPECT_NE(page->body.find("<script src=\"/dashboard.js\""), std::string::npos);
    EXPECT_EQ(page->body.find("http"), std::string::npos) << "the page fetches nothing";
}

TEST_F(DashboardApiTest, AServiceStartedThroughTheApiShowsRunningInTheFleetAndAsAnEvent) {
    EventReader& events = Events();
    // Waiting for the opening entries first makes sure the stream is connected before the start
    // below, so the change to running has to arrive on it.
    ASSERT_TRUE(testing::WaitUntil([&] { return events.Saw("w1-a", "zq_game", "stopped"); }, 10000))
        << "the stream starts with every entry: " << events.Text();

    auto r = Post("/api/agents/w1-a/services/zq_game/start", Bearer());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->body,
              "{\"agent\":\"w1-a\",\"service\":\"zq_game\",\"state\":\"running\","
              "\"changed\":true}");
    // Checked on the agent's side as well, so the answer is not just the dashboard's word.
    EXPECT_EQ(m_members[0]->GameServerState(), platform::kServiceRunning);
    EXPECT_NE(EntryOf(Fleet(), "w1-a").find("{\"name\":\"zq_game\",\"state\":\"running\"}"),
              std::string::npos);
    EXPECT_TRUE(testing::WaitUntil([&] { return events.Saw("w1-a", "zq_game", "running"); }, 10000))
        << events.Text();
    EXPECT_NE(EntryOf(Fleet(), "w1-b").find("\"state\":\"stopped\""), std::string::npos)
        << "the other agents are untouched";

    // Started again: already running, nothing sent.
    r = Post("/api/agents/w1-a/services/zq_game/start", Bearer());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("\"changed\":false"), std::string::npos) << r->body;

    // A change made by another manager reaches the stream through the
    // agent's report on the dashboard's own connection.
    const ProcessResult outside = RunProcess(
        {ZQM_MANAGER, "--port", std::to_string(m_members[1]->Port()), "start", "zq_game"}, {}, "",
        60000);
    // This start went straight to the second agent's port. The dashboard had no request for it, so
    // the event below can come only from what the agent reported.
    EXPECT_EQ(outside.exitCode, 0) << outside.out << outside.err;
    EXPECT_TRUE(testing::WaitUntil([&] { return events.Saw("w1-b", "zq_game", "running"); }, 10000))
        << events.Text();

    r = Post("/api/agents/w1-a/services/zq_game/stop", Bearer());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    // Polled, so the test does not depend on the service being down at the very moment the answer
    // arrives.
    EXPECT_TRUE(testing::WaitUntil(
        [&] { return m_members[0]->GameServerState() == platform::kServiceStopped; }, 10000));

    // Errors name what failed.
    r = Post("/api/agents/w9/services/zq_game/start", Bearer());
    ASSERT_TRUE(r);
    // 404 means that the name is not in the fleet file. Failures at the agent or on the way to it
    // give 502, as the unknown service and the refused connection below do.
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, "{\"error\":\"the fleet file has no agent named w9\"}");
    r = Post("/api/agents/w1-a/services/zq_none/start", Bearer());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 502);
    EXPECT_NE(r->body.find("zq_none is not in the service list of the agent at 127.0.0.1:"),
              std::string::npos)
        << r->body;
    r = Post("/api/agents/w2-dead/services/zq_game/start", Bearer());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 502);
    EXPECT_NE(r->body.find("connection refused"), std::string::npos) << r->body;
}

TEST_F(DashboardApiTest, APostWithoutTheTokenOrFromAnotherOriginReachesNoAgent) {
    ChildProcess server({ZQM_CONSOLE_TOOL, "serve", "zq_game"});
    // The line shows that the console side is up, so a command that got through from here on would
    // be printed.
    ASSERT_EQ(server.ReadLine(), "serving zq_game");
    const std::string token = m_dashboard.Token();
    // Without the right token the answer is 401, whatever the origin; with it, a foreign origin
    // gives 403. For a token abcd the wrong ones are bcd0, of the same length, and abcd0, which
    // begins with the right one, so comparing only lengths or only the beginning would not pass.
    // The same host with another port counts as foreign too.
    const struct {
        httplib::Headers headers;
        int status;
    } cases[] = {
        {{}, 401},
        {{{"Authorization", "Bearer " + token.substr(1) + "0"}}, 401},
        {{{"Authorization", "Bearer " + token + "0"}}, 401},
        {{{"Authorization", "Basic " + token}}, 401},
        {{{"Authorization", "Bearer " + token}, {"Origin", "http://attacker.example"}}, 403},
        {{{"Authorization", "Bearer " + token}, {"Origin", "null"}}, 403},
        {{{"Authorization", "Bearer " + token}, {"Origin", "http://127.0.0.1:1"}}, 403},
        {{{"Authorization", "Bearer " + token}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        // The right token with a browser's own origin header is let through
        // below; without the token that origin does not help.
        {{{"Origin", m_dashboard.Origin()}}, 401},
    };
    for (const auto& c : cases) {
        // Every case is tried on all three actions, so none of them can skip the check. The body
        // is the same each time, and a command that leaked through would reach the game server as
        // "who".
        for (const char* verb : {"start", "stop", "console"}) {
            const auto r = Post(std::string("/api/agents/w1-a/services/zq_game/") + verb, c.headers,
                                "{\"command\":\"who\"}");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, c.status) << verb << " " << r->body;
            EXPECT_NE(r->body.find("\"error\":"), std::string::npos);
        }
    }
    EXPECT_EQ(m_members[0]->GameServerState(), platform::kServiceStopped);
    // The game server saw no command: the first line it prints is the one
    // let through here, from the page's own origin.
    httplib::Headers own = Bearer();
    // Sends what a browser would for the dashboard's own page, next to the token.
    own.emplace("Origin", m_dashboard.Origin());
    own.emplace("Sec-Fetch-Site", "same-origin");
    const auto r =
        Post("/api/agents/w1-a/services/zq_game/console", own, "{\"command\":\"first\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    // ReadLine takes the next unread line. If one of the refused posts had reached the game
    // server, its "who" would be read here instead of "first".
    EXPECT_EQ(server.ReadLine(), "command (length 6): first");
    EXPECT_EQ(m_members[0]->GameServerState(), platform::kServiceStopped);
}

TEST_F(DashboardApiTest, AConsoleCommandAnswersWithTheGameServersText) {
    ChildProcess server({ZQM_CONSOLE_TOOL, "serve", "zq_game", "--quiet"});
    ASSERT_EQ(server.ReadLine(), "serving zq_game");
    const struct {
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {"{\"command\":\"who\"}", 200, "{\"answer\":\"zq_game received: who\"}"},
        {"{\"command\":\"say \\\"hi\\\" \\u00e9\"}", 200,
         "{\"answer\":\"zq_game received: say \\\"hi\\\" \xC3\xA9\"}"},
        {"{\"command\":\"" + std::string(2000, 'c') + "\"}", 502,
         "{\"error\":\"the console command is 2000 bytes; at most 1786 fit one message\"}"},
        {"{\"command\":\"\"}", 400, "{\"error\":\"the body has no \\\"command\\\"\"}"},
        {"{\"other\":\"who\"}", 400, "{\"error\":\"the body has no \\\"command\\\"\"}"},
        {"{\"command\":1}", 400,
         "{\"error\":\"the body is not {\\\"command\\\":\\\"...\\\"}: a string was expected\"}"},
        {"who", 400,
         "{\"error\":\"the body is not {\\\"command\\\":\\\"...\\\"}: a JSON object was "
         "expected\"}"},
    };
    for (const auto& c : cases) {
        const auto r = Post("/api/agents/w1-a/services/zq_game/console", Bearer(), c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.body;
        EXPECT_EQ(r->body, c.answer) << c.body;
    }
    // A listed service whose game server is not running: the agent's error.
    const auto r =
        Post("/api/agents/w2-a/services/zq_login/console", Bearer(), "{\"command\":\"who\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 502);
    EXPECT_NE(r->body.find("error console command service not found"), std::string::npos)
        << r->body;
}

TEST_F(DashboardApiTest, AnAgentThatGoesAwayTurnsUnreachableAndComesBack) {
    // Opened before the agent stops, so that both the loss and the return are recorded in one
    // stream.
    EventReader& events = Events();
    EXPECT_EQ(m_members[2]->StopAgent(), 0);
    EXPECT_TRUE(WaitForFleet([](const std::string& fleet) {
        return EntryOf(fleet, "w2-a").find("\"reachable\":false") != std::string::npos;
    }));
    // Losing one agent must not change what is shown for the others.
    EXPECT_NE(EntryOf(Fleet(), "w1-a").find("\"reachable\":true"), std::string::npos);
    // The fleet file still has the old port, so the dashboard can find the agent again only if it
    // comes back on the same one.
    ASSERT_TRUE(m_members[2]->RestartAgent());
    EXPECT_TRUE(WaitForFleet([](const std::string& fleet) {
        return EntryOf(fleet, "w2-a").find("\"reachable\":true") != std::string::npos;
    }));
    const std::string lost =
        "{\"name\":\"w2-a\",\"address\":\"127.0.0.1:" + std::to_string(m_members[2]->Port()) +
        "\",\"reachable\":";
    // The stream's events may come a moment after the fleet's answer.
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
            const std::string text = events.Text();
            const std::size_t down = text.find(lost + "false");
            // The search for true starts at the loss. The stream opened with w2-a reachable, so a
            // search from the beginning would already be met by that first event.
            return down != std::string::npos && text.find(lost + "true", down) != std::string::npos;
        },
        10000))
        << "an event when it went, and one when it is back: " << events.Text();
}

TEST_F(DashboardApiTest, OpenPagesBeyondTheLimitGetNoEventsAndTheRestStillAnswers) {
    // The fixture keeps each reader, so the streams add up and all 24 stay open to the end of the
    // test.
    for (int i = 0; i < 24; ++i) {
        EventReader& events = Events();
        // Holds once the first event has arrived, with exactly 13 characters ahead of it. Waiting
        // for it before opening the next stream makes sure that this one has its place, so the
        // request after the loop is the 25th.
        ASSERT_TRUE(testing::WaitUntil([&] { return events.Text().find("data: ") == 13; }, 10000))
            << "stream " << i << ": " << events.Text();
    }
    const auto refused = m_client->Get("/api/events");
    // A refused stream is an ordinary answer that ends, so a plain Get returns here; an accepted
    // one would keep it waiting.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->body,
              "{\"error\":\"serve-ui already serves 24 open pages their events: close one\"}");
    EXPECT_NE(EntryOf(Fleet(), "w1-a").find("\"reachable\":true"), std::string::npos);
    // Sent while all 24 streams are still open, which shows that they do not use up what the
    // server needs for other requests.
    const auto started = Post("/api/agents/w1-a/services/zq_game/start", Bearer());
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 200) << started->body;
}

// The agent's update-run flag (0x403, sent when a run starts and when it
// ends) reaches the fleet and the stream.
TEST(DashboardUpdateTest, AnUpdateRunShowsAsTheAgentsFlagWhileItGoesOn) {
    ScratchFolder folder("dashboard");
    WriteFile(folder.File("pack/a.txt"), "a");
    SetAge(folder.File("pack/a.txt"), 60);
    WriteFile(folder.File("shares.ini"), "Pack|pack\n");
    FleetMember member;
    ASSERT_TRUE(member.Start("127.0.0.1", "k|upd|Pack\n"));
    WriteFile(folder.File("fleet.ini"), "[w]\n" + Line("u1", "127.0.0.1", member.Port()));
    // Locals are destroyed in reverse order, so when an ASSERT leaves the test early, the
    // dashboard goes first and the reader's join can finish.
    std::unique_ptr<EventReader> events;  // ends after serve-ui
    DashboardProcess dashboard;
    ASSERT_TRUE(dashboard.Start(folder.Text()));
    events = std::make_unique<EventReader>(dashboard.Port());
    // The stream must first show the agent idle; the checks after the run then look for the change
    // from there.
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            return events->Text().find("\"reachable\":true,\"updating\":false") !=
                   std::string::npos;
        },
        10000))
        << events->Text();

    // The manager's side at an address of this test's own, so its file
    // server at port 40901 meets no other test's.
    const std::string address = "127.4." + std::to_string(::getpid() % 250 + 1) + ".7";
    ASSERT_TRUE(WaitForNoUpdateRun());
    // Returns only when the manager has ended, so the flag's changes are looked for afterwards in
    // the recorded events and not caught live.
    const ProcessResult r =
        RunProcess({ZQM_MANAGER, "--port", std::to_string(member.Port()), "--timeout", "20",
                    "update", "--bind", address, "shares.ini"},
                   {}, folder.Text(), 60000);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(testing::WaitUntil(
        [&] {
            const std::string text = events->Text();
            const std::size_t on = text.find("\"reachable\":true,\"updating\":true");
            // Looks for updating false only after the true. The opening event already had false,
            // so a search from the start would pass without the run ever ending.
            return on != std::string::npos &&
                   text.find("\"reachable\":true,\"updating\":false", on) != std::string::npos;
        },
        10000))
        << events->Text();
    httplib::Client client("127.0.0.1", dashboard.Port());
    const auto fleet = client.Get("/api/fleet");
    ASSERT_TRUE(fleet);
    // The fleet has a single agent, so the flag can be searched in the whole answer.
    EXPECT_NE(fleet->body.find("\"updating\":false"), std::string::npos) << fleet->body;
    EXPECT_EQ(dashboard.Stop(), 0);
}

TEST(DashboardCommandLineTest, UsageErrorsAndTheTokenFile) {
    ScratchFolder folder("dashboard");
    WriteFile(folder.File("fleet.ini"), "[w]\na zqm_host=127.0.0.1 zqm_port=1\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* error;
    } cases[] = {
        {{"serve-ui"}, 2, "zqm-manager: serve-ui needs --fleet FILE (try zqm-manager --help)\n"},
        {{"serve-ui", "--fleet", "fleet.ini", "--listen", "127.0.0.1"},
         2,
         "zqm-manager: --listen 127.0.0.1 is not ADDRESS:PORT (a port from 0 to 65535) (try "
         "zqm-manager --help)\n"},
        {{"serve-ui", "--fleet", "fleet.ini", "--listen", "127.0.0.1:70000"},
         2,
         "zqm-manager: --listen 127.0.0.1:70000 is not ADDRESS:PORT (a port from 0 to 65535) (try "
         "zqm-manager --help)\n"},
        {{"serve-ui", "--fleet", "none.ini"},
         2,
         "zqm-manager: cannot read the fleet file none.ini\n"},
        {{"serve-ui", "--fleet", "fleet.ini", "-g", "x"},
         2,
         "zqm-manager: the fleet file fleet.ini has no group or agent named x\n"},
        {{"--port", "1", "serve-ui", "--fleet", "fleet.ini"},
         2,
         "zqm-manager: serve-ui takes its agents from --fleet FILE (no --host, --port or "
         "--parallel) (try zqm-manager --help)\n"},
        {{"serve-ui", "--fleet", "fleet.ini", "--listen", "192.0.2.1:8080"},
         1,
         "zqm-manager: cannot listen on 192.0.2.1:8080 (is the address this machine's, and the "
         "port free?)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {ZQM_MANAGER};
        // The program's path goes first, with the case's arguments after it.
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProcess(argv, {}, folder.Text(), 30000);
        EXPECT_EQ(r.exitCode, c.status) << c.args.back();
        // Compares only the first line of the error output, newline included. Without a newline,
        // npos + 1 wraps to 0 and the text is empty, so the comparison fails instead of passing by
        // chance.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.error) << c.args.back();
        EXPECT_EQ(r.out, "") << "no token printed when it cannot serve";
    }

    // The token file holds the printed token, for its owner's eyes only; a
    // second run writes a new token.
    WriteFile(folder.File("token"), "old, once readable by anyone\n");
    // The file exists beforehand and is readable by all. A mode given when a file is created does
    // not change one that is already there, so the 0600 below shows that the mode was tightened on
    // this path as well.
    ASSERT_EQ(::chmod(folder.File("token").c_str(), 0644), 0);
    std::string tokens[2];
    // By reference, so each run leaves its token in the array for the comparison at the end.
    for (std::string& token : tokens) {
        DashboardProcess dashboard;
        ASSERT_TRUE(dashboard.Start(folder.Text(), {"--token-file", "token"}));
        token = dashboard.Token();
        // The whole content is compared, so nothing of the earlier, longer or shorter text may be
        // left behind.
        EXPECT_EQ(ReadFile(folder.File("token")), token + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(folder.File("token").c_str(), &st), 0);
        // The mask keeps only the permission bits, as st_mode also holds the file type.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(dashboard.Stop(), 0);
    }
    EXPECT_NE(tokens[0], tokens[1]);
}

}  // namespace
}  // namespace zqm::test
