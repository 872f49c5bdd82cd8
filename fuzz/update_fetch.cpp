// The fetching side of file transfer (SFileFetcher) against a hostile
// serving peer: every input is what that peer answers to one update fetch
// of "share" into the local folder "item", in the order the bodies arrive.
// The listing handlers (0x304 to 0x306, 0x301 code 2) and the announce
// handler (0x308, with its data and end, 0x309 and 0x30A, and 0x301 code 1)
// run on the real fetcher over an in-memory connection: what the fetcher
// sends is recorded before it would be queued, and never leaves.
//
// Input: bodies, each a 16-bit little-endian size (cut to 2046) and its
// bytes, at most 64. Before each input the local folder starts again from
// the same state: a.txt, sub/b.txt, a file "notdir", a link "link" to a
// folder outside, and a link "c.txt.update" to a file outside.
//
// What must hold:
// - nothing outside the item's folder is written, created or removed, and
//   no link is written through (the outside file keeps its content);
// - every request asks for the remote base, "\" and one plain name that is
//   not "." or ".."; after each body at most one abandon (0x301 code 3) and
//   at most one request were sent, the abandon first;
// - the end handler runs at most once, with the fetcher idle, and counts no
//   more fetched or failed files than were requested, nor more bytes than
//   the peer sent as data;
// - every file the fetcher opened is closed once the fetch is reset.
//
// ZQM_FUZZ_TRACE=1 in the environment writes the fetcher's log and every
// frame it sends to standard error, to follow what an input does.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/protocol/TransferMessages.h"
#include "agent/transfer/SFileFetcher.h"
#include "agent/transfer/SharePath.h"
#include "common/log/SLog.h"
#include "fuzz/FuzzCheck.h"
#include "net/framing/SPacket.h"
#include "net/session/SAgent.h"
#include "net/session/SSession.h"
#include "tests/net/SessionTestPeer.h"

namespace fs = std::filesystem;

namespace {

const char kSecret[] = "outside the item's folder\n";

// Records every frame the fetcher sends. With no send slot allowed the
// agent only appends frames to the send queue, which is emptied after each
// body.
class RecordingSession : public zqm::SSession {
public:
    std::vector<std::vector<std::uint8_t>> sent;

    bool trace = false;

    void BeforeSend(zqm::SPacket* packet) override {
        const auto* p = reinterpret_cast<const std::uint8_t*>(packet->Payload());
        sent.emplace_back(p, p + (packet->FrameLength() - 2));
        if (trace) {
            const zqm::wire::MessageBody body(sent.back().data(), sent.back().size());
            std::string path;
            if (body.Type() == zqm::wire::kFileRequest)
                zqm::wire::ReadFileMessage(body, path);
            else
                zqm::wire::ReadPathMessage(body, path);
            std::fprintf(stderr, "sent 0x%x %s\n", body.Type(), path.c_str());
        }
    }
};

struct Fixture {
    std::string scratch;
    std::string base;     // the working directory the local folder is taken under
    std::string item;     // the local folder
    std::string outside;  // must never change
    zqm::SAgent* agent = nullptr;
    RecordingSession* session = nullptr;
    zqm::SFileFetcher* fetcher = nullptr;
    int firstFreeFd = -1;

    void Start() {
        scratch = zqm::fuzz::ScratchFolder() + "/fetch";
        base = scratch + "/base";
        item = base + "/item";
        outside = scratch + "/outside";
        fs::create_directories(outside);
        std::ofstream(outside + "/secret", std::ios::binary) << kSecret;
        agent = new zqm::SAgent(0);  // live as long as the process
        agent->m_settings.beforeSendHook = true;
        agent->m_settings.maxPendingSends = 0;
        session = new RecordingSession;
        fetcher = new zqm::SFileFetcher(*session, base.c_str());
        if (std::getenv("ZQM_FUZZ_TRACE") != nullptr) {
            session->trace = true;
            auto* log = new zqm::SLog;
            if (log->Open("/dev/stderr", true)) fetcher->SetLog(log);
        }
        Attach();
    }

    // A connected socket of our own, so the session counts as open.
    void Attach() {
        int fds[2];
        ZQM_FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0,
                       "no socket pair");
        close(fds[1]);
        session->Attach(agent, fds[0]);
    }

    // The same local folder before every input.
    void Reset() {
        if (!session->IsOpen()) Attach();
        std::error_code ec;
        fs::remove_all(item, ec);
        ZQM_FUZZ_CHECK(!ec, "cannot clear %s: %s", item.c_str(), ec.message().c_str());
        fs::create_directories(item + "/sub");
        std::ofstream(item + "/a.txt", std::ios::binary) << "old a";
        std::ofstream(item + "/sub/b.txt", std::ios::binary) << "old b";
        std::ofstream(item + "/notdir", std::ios::binary) << "a file";
        fs::create_directory_symlink(outside, item + "/link");
        fs::create_symlink(outside + "/secret", item + "/c.txt.update");
        firstFreeFd = FirstFreeFd();
    }

    static int FirstFreeFd() {
        const int fd = dup(0);
        if (fd >= 0) close(fd);
        return fd;
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// The outside folder holds its one file, unchanged; the base folder holds
// only the item's folder.
void CheckOutside(const Fixture& f) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f.outside))
        names.push_back(e.path().filename().string());
    ZQM_FUZZ_CHECK(names.size() == 1 && names[0] == "secret",
                   "the outside folder holds %zu entries", names.size());
    ZQM_FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(f.outside + "/secret")),
                   "the outside file was replaced");
    std::ifstream in(f.outside + "/secret", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    ZQM_FUZZ_CHECK(content == kSecret, "the outside file was written through a link: \"%s\"",
                   content.c_str());
    names.clear();
    for (const auto& e : fs::directory_iterator(f.base))
        names.push_back(e.path().filename().string());
    ZQM_FUZZ_CHECK(names.size() == 1 && names[0] == "item", "%zu entries beside the item's folder",
                   names.size());
    names.clear();
    for (const auto& e : fs::directory_iterator(f.scratch))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ZQM_FUZZ_CHECK(names.size() == 2 && names[0] == "base" && names[1] == "outside",
                   "%zu entries in the scratch folder", names.size());
}

struct Sends {
    int requests = 0;      // 0x303 and 0x307 of the whole input
    int fileRequests = 0;  // 0x307
};

// What the fetcher sent in answer to one body.
void CheckSent(const Fixture& f, Sends& total) {
    int abandons = 0, requests = 0;
    for (const auto& frame : f.session->sent) {
        const zqm::wire::MessageBody body(frame.data(), frame.size());
        const std::uint16_t type = body.Type();
        if (type == zqm::wire::kTransferError) {
            ZQM_FUZZ_CHECK(frame.size() == 3 && body.U8(2) == zqm::wire::kAbandonFile,
                           "0x301 of %zu bytes, code %u", frame.size(), body.U8(2));
            ZQM_FUZZ_CHECK(requests == 0, "an abandon after a request");
            ++abandons;
            continue;
        }
        std::string path;
        if (type == zqm::wire::kListRequest) {
            ZQM_FUZZ_CHECK(zqm::wire::ReadPathMessage(body, path), "unreadable listing request");
        } else {
            ZQM_FUZZ_CHECK(type == zqm::wire::kFileRequest, "the fetcher sent type 0x%x", type);
            ZQM_FUZZ_CHECK(zqm::wire::ReadFileMessage(body, path), "unreadable file request");
            ++total.fileRequests;
        }
        ++requests;
        ++total.requests;
        ZQM_FUZZ_CHECK(path.size() <= zqm::wire::kMaxWirePath, "a request of %zu characters",
                       path.size());
        // The first request is the item's own path; every other one names
        // one entry under a base.
        if (total.requests == 1) {
            ZQM_FUZZ_CHECK(type == zqm::wire::kListRequest && path == "share",
                           "first request: 0x%x %s", type, path.c_str());
            continue;
        }
        const std::size_t cut = path.rfind('\\');
        ZQM_FUZZ_CHECK(cut != std::string::npos, "request \"%s\" names no entry", path.c_str());
        const std::string name = path.substr(cut + 1);
        ZQM_FUZZ_CHECK(zqm::IsPlainName(name) && name != "." && name != "..",
                       "request \"%s\" names \"%s\"", path.c_str(), name.c_str());
    }
    ZQM_FUZZ_CHECK(abandons <= 1 && requests <= 1, "%d abandons and %d requests after one body",
                   abandons, requests);
    f.session->sent.clear();
    zqm::SSessionTestPeer::ClearSendQueue(*f.session);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheFixture().Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = TheFixture();
    f.Reset();
    int ends = 0;
    zqm::SFetchSummary summary;
    Sends sends;
    std::uint64_t dataBytes = 0;
    ZQM_FUZZ_CHECK(f.fetcher->StartUpdateFetch("share", "item",
                                               [&](const zqm::SFetchSummary& s) {
                                                   ZQM_FUZZ_CHECK(!f.fetcher->IsBusy(),
                                                                  "ended while busy");
                                                   ++ends;
                                                   summary = s;
                                               }),
                   "the fetch did not start");
    CheckSent(f, sends);
    zqm::fuzz::BodyReader reader(data, size, zqm::kMaxPayload);
    std::vector<std::uint8_t> body;
    for (int bodies = 0; bodies < 64 && reader.Next(&body); ++bodies) {
        const std::size_t n = body.size();
        const zqm::wire::MessageBody message(body.data(), body.size());
        if (n >= 2 && message.Type() == zqm::wire::kFileData) dataBytes += n - 2;
        f.fetcher->Handle(message);
        CheckSent(f, sends);
        ZQM_FUZZ_CHECK(ends <= 1, "the end handler ran %d times", ends);
    }
    if (ends == 1) {
        const std::uint32_t files = summary.filesFetched + summary.filesFailed;
        ZQM_FUZZ_CHECK(files <= static_cast<std::uint32_t>(sends.fileRequests),
                       "%u files done, %d requested", files, sends.fileRequests);
        ZQM_FUZZ_CHECK(summary.bytes <= dataBytes, "%llu bytes counted, %llu sent",
                       static_cast<unsigned long long>(summary.bytes),
                       static_cast<unsigned long long>(dataBytes));
    }
    f.fetcher->Reset();
    ZQM_FUZZ_CHECK(!f.fetcher->IsBusy(), "busy after a reset");
    ZQM_FUZZ_CHECK(Fixture::FirstFreeFd() == f.firstFreeFd,
                   "a file is left open (first free descriptor %d, was %d)", Fixture::FirstFreeFd(),
                   f.firstFreeFd);
    CheckOutside(f);
    return 0;
}
