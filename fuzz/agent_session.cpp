// The agent session's routing of management bodies (SAgentSession::Route),
// every family, on the agent's real objects: service list, update list,
// service control over a service database of its own, files in a server
// folder of its own. The engine is built and never started, so answers meant
// for the peer are dropped; broadcasts are recorded. No update fetch runs
// here, so the fetching side ignores the listings and files that come; it
// has a target of its own (update_fetch).
//
// Input: bodies, each a 16-bit little-endian size (cut to 2046) and its
// bytes. Before each input the server folder, its lists and the service
// database start again from the same state.
//
// What must hold after every body of the 0x600 family (the one that changes
// the lists) and after the last body: each list in memory holds only texts
// that its file can hold (no field separator, NUL-terminated in 256 bytes),
// and reading its file again gives the list in memory. After every body:
// every broadcast is a 259-byte service state report of a known state.
//
// The target runs in a /dev/shm of its own where the system allows one (a
// private mount namespace), so the named objects it makes (console channels
// of catalogued game servers, the update-run mutex) never meet those of an
// agent or test running on the same machine.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/app/AgentConfiguration.h"
#include "agent/app/AgentGlobals.h"
#include "agent/config/ConfigText.h"
#include "agent/protocol/ManagementMessages.h"
#include "agent/session/SAgentSession.h"
#include "common/fs/WorkingDirectory.h"
#include "fuzz/FuzzCheck.h"
#include "net/framing/SPacket.h"

namespace fs = std::filesystem;

namespace {

const char* const kServices =
    "zq_session|Tavrin Session Server|Tavrin Session Server|bin\\zq_session.exe\n"
    "zq_game|Tavrin Game Server|Tavrin Game Server|bin\\zq_game.exe\n"
    "ZQM_AgentClient|Tavrin Agent|Tavrin Agent|ZQM_Agent.exe\n";
const char* const kUpdates = "gamebin|bin|update\\bin\ngameconfig|Config\\Game|update\\Config\n";

bool WriteText(const std::string& path, const char* text) {
    std::FILE* f = zqm::OpenConfigFile(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fputs(text, f);
    return std::fclose(f) == 0;
}

bool WriteMap(const char* file, const std::string& text) {
    std::FILE* f = std::fopen(file, "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A private mount namespace with a fresh /dev/shm; false where the system
// refuses (the target then shares /dev/shm with the machine).
bool PrivateSharedMemory() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        WriteMap("/proc/self/setgroups", "deny");
        if (!WriteMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
        if (!WriteMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
    }
    // Mounts made here must not reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

struct Agent {
    std::string folder;
    std::string scm;
    zqm::AgentGlobals* globals = nullptr;
    std::vector<std::vector<std::uint8_t>> broadcasts;

    void Start() {
        folder = zqm::fuzz::ScratchFolder() + "/server";
        scm = zqm::fuzz::ScratchFolder() + "/scm";
        ZQM_FUZZ_CHECK(setenv("ZQM_SCM_ROOT", scm.c_str(), 1) == 0, "cannot set ZQM_SCM_ROOT");
        fs::create_directories(folder + "/Config");
        // The agent builds every path it writes from its working directory,
        // saved here; the process goes back to where libFuzzer keeps its files.
        char here[4096];
        ZQM_FUZZ_CHECK(getcwd(here, sizeof here) != nullptr, "no current directory");
        ZQM_FUZZ_CHECK(chdir(folder.c_str()) == 0, "cannot enter %s", folder.c_str());
        ZQM_FUZZ_CHECK(zqm::SaveWorkingDirectory(), "working directory not saved");
        ZQM_FUZZ_CHECK(chdir(here) == 0, "cannot go back to %s", here);
        globals = new zqm::AgentGlobals;  // lives as long as the process
        globals->Network().ServiceCommands().SetBroadcaster(
            [this](const void* body, std::uint32_t size) {
                const auto* b = static_cast<const std::uint8_t*>(body);
                broadcasts.emplace_back(b, b + size);
            });
    }

    // The same state before every input.
    void Reset() {
        std::error_code ec;
        fs::remove_all(scm, ec);
        fs::remove_all(folder + "/Config", ec);
        fs::create_directories(folder + "/Config", ec);
        ZQM_FUZZ_CHECK(WriteText(zqm::ServiceFilePath(), kServices), "service file not written");
        ZQM_FUZZ_CHECK(WriteText(zqm::UpdateFilePath(), kUpdates), "update file not written");
        ZQM_FUZZ_CHECK(globals->ServiceList().Load(zqm::ServiceFilePath().c_str()),
                       "service list not read");
        ZQM_FUZZ_CHECK(globals->UpdateList().LoadUpdateList(zqm::UpdateFilePath().c_str()),
                       "update list not read");
        broadcasts.clear();
    }
};

Agent& TheAgent() {
    static Agent agent;
    return agent;
}

// The checks are left out of the coverage instrumentation (they only read
// what the agent holds and tell the fuzzer nothing), and CheckField out of
// ASan's checks too: it reads only inside the field.
#define ZQM_NOT_TRACED __attribute__((no_sanitize("coverage")))

template <std::size_t N>
ZQM_NOT_TRACED __attribute__((no_sanitize("address"))) void CheckField(const char (&field)[N],
                                                                       const char* what) {
    const std::size_t n = strnlen(field, N);
    ZQM_FUZZ_CHECK(n < N, "%s without a NUL", what);
    ZQM_FUZZ_CHECK(
        std::string_view(field, n).find_first_of(zqm::kFieldSeparators) == std::string_view::npos,
        "%s \"%s\" holds a field separator", what, field);
}

ZQM_NOT_TRACED void CheckLists(std::uint16_t type) {
    zqm::AgentGlobals& g = *TheAgent().globals;
    const zqm::SServiceList& services = g.ServiceList();
    zqm::SServiceList services2;
    ZQM_FUZZ_CHECK(services2.Load(zqm::ServiceFilePath().c_str()), "after 0x%x: service file gone",
                   type);
    ZQM_FUZZ_CHECK(services2.Count() == services.Count(),
                   "after 0x%x: %d services listed, the file reads %d", type, services.Count(),
                   services2.Count());
    for (int i = 0; i < services.Count(); ++i) {
        const zqm::SServiceInfo& a = services.At(i);
        const zqm::SServiceInfo& b = services2.At(i);
        CheckField(a.name, "service name");
        CheckField(a.displayName, "display name");
        CheckField(a.description, "description");
        CheckField(a.executablePath, "executable path");
        ZQM_FUZZ_CHECK(std::strcmp(a.name, b.name) == 0 &&
                           std::strcmp(a.displayName, b.displayName) == 0 &&
                           std::strcmp(a.description, b.description) == 0 &&
                           std::strcmp(a.executablePath, b.executablePath) == 0,
                       "after 0x%x: service %d (%s) reads back as %s", type, i, a.name, b.name);
    }
    const zqm::SUpdateList& updates = g.UpdateList();
    zqm::SUpdateList updates2;
    ZQM_FUZZ_CHECK(updates2.LoadUpdateList(zqm::UpdateFilePath().c_str()),
                   "after 0x%x: update file gone", type);
    ZQM_FUZZ_CHECK(updates2.UpdateCount() == updates.UpdateCount(),
                   "after 0x%x: %d items, the file reads %d", type, updates.UpdateCount(),
                   updates2.UpdateCount());
    for (int i = 0; i < updates.UpdateCount(); ++i) {
        const zqm::SUpdateInfo& a = updates.UpdateItem(i);
        CheckField(a.key, "update key");
        CheckField(a.localFolder, "local folder");
        CheckField(a.remotePath, "remote path");
        ZQM_FUZZ_CHECK(std::memcmp(&a, &updates2.UpdateItem(i), sizeof a) == 0,
                       "after 0x%x: item %d (%s) reads back otherwise", type, i, a.key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!PrivateSharedMemory())
        std::fprintf(
            stderr,
            "agent_session: no private /dev/shm here; named objects are shared with the machine\n");
    TheAgent().Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Agent& agent = TheAgent();
    agent.Reset();
    zqm::SAgentSession session(agent.globals->Network());
    zqm::fuzz::BodyReader reader(data, size, zqm::kMaxPayload);
    std::vector<std::uint8_t> body;
    std::uint16_t last = 0;
    for (int bodies = 0; bodies < 16 && reader.Next(&body); ++bodies) {
        const std::size_t n = body.size();
        session.Route(body.data(), body.size());
        // A console command waits 250 ms on a channel that nobody serves;
        // without channels it is answered at once.
        zqm::SServiceList& services = agent.globals->ServiceList();
        for (int i = 0; i < services.Count(); ++i) services.At(i).channel.reset();
        const std::uint16_t type = n >= 2 ? static_cast<std::uint16_t>(body[0] | body[1] << 8) : 0;
        // Only the 0x600 family changes the lists; the others are caught by
        // the check after the last body.
        if ((type >> 8) == 0x06) CheckLists(type);
        last = type;
        for (const auto& b : agent.broadcasts) {
            const zqm::wire::MessageBody report(b.data(), b.size());
            ZQM_FUZZ_CHECK(b.size() == zqm::wire::kServiceMessageSize &&
                               report.Type() == zqm::wire::kServiceState,
                           "broadcast of %zu bytes, type 0x%x", b.size(), report.Type());
            const std::uint8_t state = report.U8(zqm::wire::kServiceByteOffset);
            ZQM_FUZZ_CHECK(state >= zqm::wire::kStateRunning && state <= zqm::wire::kStateStopping,
                           "state %u", state);
        }
        agent.broadcasts.clear();
    }
    if ((last >> 8) != 0x06) CheckLists(last);
    return 0;
}
