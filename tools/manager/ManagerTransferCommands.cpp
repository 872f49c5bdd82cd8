// The file commands of zqm-manager: update (serve the shares of a share file
// at port 40901 while the agent runs its update from them), ls, get and
// rm-log (against the agent's own shares).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/config/SShareList.h"
#include "agent/protocol/ManagementMessages.h"
#include "agent/protocol/TransferMessages.h"
#include "common/fs/PackedFileTime.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Terminal.h"
#include "tools/manager/ManagerCommands.h"
#include "tools/manager/ManagerShareServer.h"
#include "tools/manager/TerminalText.h"

namespace zqm {

namespace {

using Clock = std::chrono::steady_clock;
using Body = std::vector<std::uint8_t>;

// Divides by 1024 until the value is below it or the units run out: 1023 gives "1023 B", 1536
// gives "1.5 KiB", and 2048 TiB stays "2048.0 TiB". Whole bytes are shown without a decimal.
std::string Size(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int u = 0;
    while (bytes >= 1024 && u < 4) {
        bytes /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return text;
}

// Uses the steady clock, so a change of the system time during a run does not distort rates and
// durations.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits for the next body, up to the command's time-out; false with a
// reason when none came.
bool ReceiveBody(ManagerConnection& c, const ManagerOptions& o, Body* body,
                 const std::string& waitingFor, std::string* error) {
    std::string why;
    switch (c.Receive(body, o.timeoutMs, &why)) {
        case ReceiveResult::Body:
            return true;
        case ReceiveResult::Timeout:
            *error = "no " + waitingFor + " from the agent at " + c.PeerText() + " within " +
                     std::to_string(o.timeoutMs / 1000) + " s";
            return false;
        default:
            *error = why + " while waiting for " + waitingFor;
            return false;
    }
}

std::string TimeText(PackedFileTime t) {
    if (t == kShareListingFileTime || t == 0) return "-                  ";
    const platform::LocalDateTime d = UnpackFileTime(t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                  d.hour, d.minute, d.second);
    return text;
}

// Gathers one listing from several messages. After a failed ListRemote it may hold a part of it,
// so it is used only on success.
struct RemoteListing {
    std::string header;
    std::vector<wire::FileListEntry> entries;
};

// 0x303 and its answer; false with a reason when refused or cut off.
bool ListRemote(ManagerConnection& c, const ManagerOptions& o, const std::string& path,
                RemoteListing* out, std::string* error) {
    const auto request = wire::PathMessage(wire::kListRequest, path);
    if (request.empty()) {
        *error = "the remote path is longer than 254 characters: " + path;
        return false;
    }
    if (!c.Send(request, error)) return false;
    Body body;
    for (;;) {
        if (!ReceiveBody(c, o, &body, "listing of " + path, error)) return false;
        const wire::MessageBody m(body.data(), body.size());
        switch (m.Type()) {
            case wire::kListHeader:
                wire::ReadPathMessage(m, out->header);
                break;
            case wire::kListEntries:
                wire::ReadListEntries(
                    m, [&](const wire::FileListEntry& e) { out->entries.push_back(e); });
                break;
            case wire::kListEnd:
                return true;
            case wire::kTransferError:
                if (m.U8(2) != wire::kCannotList) break;
                *error = "the agent at " + c.PeerText() + " cannot list " + path +
                         " (no such share or folder)";
                return false;
            default:
                break;
        }
    }
}

// Progress of an update run, on one rewritten line on a terminal, as plain
// lines every few seconds otherwise.
class RunProgress {
public:
    explicit RunProgress(SServeCounters& counters)
        : m_counters(counters), m_terminal(platform::StandardOutputIsTerminal()) {}

    void Tick(bool force = false) {
        const double now = SecondsSince(m_start);
        const double every = m_terminal ? 0.25 : 5.0;
        if (!force && now - m_last < every) return;
        const std::uint64_t bytes = m_counters.bytesServed.load();
        const double rate = (bytes - m_lastBytes) / std::max(now - m_last, 1e-3);
        m_last = now;
        m_lastBytes = bytes;
        char text[160];
        std::snprintf(text, sizeof text, "served %llu files, %s, %s/s",
                      static_cast<unsigned long long>(m_counters.filesServed.load()),
                      Size(static_cast<double>(bytes)).c_str(), Size(rate).c_str());
        if (m_terminal) {
            std::printf("\r%-70s", text);
            m_open = true;
        } else {
            std::printf("%s\n", text);
        }
        std::fflush(stdout);
    }
    // A line of its own (ends the rewritten line first).
    void Say(const std::string& line) {
        if (m_open) std::printf("\n");
        m_open = false;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    double Seconds() const { return SecondsSince(m_start); }

private:
    SServeCounters& m_counters;
    const bool m_terminal;
    // Counting starts at construction, which in RunUpdate is before the update request is sent, so
    // the final duration includes the wait for the agent's answer.
    Clock::time_point m_start = Clock::now();
    double m_last = 0;
    std::uint64_t m_lastBytes = 0;
    bool m_open = false;
};

const char* RunResultText(std::uint8_t result) {
    switch (result) {
        case 0:
            return "started";
        case 1:
            return "not started: a run is already going on, or the agent could not connect back to "
                   "port 40901";
        case 2:
            return "not started: another update run holds the machine's update mutex";
        default:
            return "not started: unknown answer";
    }
}

}  // namespace

int RunUpdate(const ManagerOptions& o, const ManagerArgs& args) {
    std::string bind;
    std::string shareFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--bind" && i + 1 < args.size()) {
            bind = args[++i];
        } else if (shareFile.empty() && !args[i].empty() && args[i][0] != '-') {
            shareFile = args[i];
        } else {
            return UsageError("update");
        }
    }
    if (shareFile.empty()) return UsageError("update");
    SShareList shares;
    if (!shares.LoadShares(shareFile.c_str()))
        return Fail("cannot read the share file " + shareFile);
    std::string base;
    if (!platform::CurrentDirectory(base)) return Fail("cannot read the current directory");

    ManagerConnection c;
    std::string error;
    c.SetKeepAliveInterval(o.keepAliveMs);
    if (!c.Open(o.host, o.port, o.timeoutMs, &error, bind)) return Fail(error);
    // The agent connects back to the address it sees this connection come
    // from; only the agent is admitted there.
    const std::string serveAt = c.LocalAddressText();
    ManagerShareServer server(shares, base);
    SShareServerSettings settings;
    settings.listenAddress = serveAt;
    settings.allow = {c.PeerAddressText()};
    if (!server.Start(settings, &error)) {
        return Fail("cannot serve the shares at " + serveAt + ":40901: " + error);
    }
    RunProgress progress(server.Counters());
    progress.Say("serving " + std::to_string(shares.Count()) + " shares of " + shareFile + " at " +
                 serveAt + ":40901 for the agent at " + c.PeerText());
    if (!c.Send(wire::TypeOnly(wire::kUpdateRequest), &error)) return Fail(error);

    int answer = -1;
    bool started = false;  // a run-started flag was seen
    bool ended = false;    // and a run-ended flag after it
    Body body;
    const auto answerDeadline = Clock::now() + std::chrono::milliseconds(o.timeoutMs);
    while (answer != 0 || !ended) {
        std::string why;
        const ReceiveResult r = c.Receive(&body, 250, &why);
        progress.Tick();
        if (r == ReceiveResult::Timeout) {
            if (answer < 0 && Clock::now() > answerDeadline) {
                return Fail("no answer to the update request from the agent at " + c.PeerText());
            }
            continue;
        }
        if (r != ReceiveResult::Body) {
            progress.Tick(true);
            return Fail(why + " before the update run ended");
        }
        const wire::MessageBody m(body.data(), body.size());
        if (m.Type() == wire::kUpdateResult) {
            answer = m.U8(2);
            if (answer != 0) {
                return Fail("the agent at " + c.PeerText() + ": update run " +
                            RunResultText(static_cast<std::uint8_t>(answer)));
            }
            progress.Say("agent: update run started");
        } else if (m.Type() == wire::kUpdateFlag) {
            const bool on = m.U8(2) != 0;
            progress.Say(on ? "agent: update run going on" : "agent: no update run going on");
            if (on)
                started = true;
            else if (started)
                ended = true;
        }
    }
    progress.Tick(true);
    // The agent closes its connection to the file server before it sends the
    // run's end, but the file server may take that connection in (or refuse
    // it) only after: it and its end are accounted for before the report.
    server.WaitUntilSeen(0, std::min(o.timeoutMs, 5000));
    server.WaitUntilConnectionsEnded(std::min(o.timeoutMs, 5000));
    const ServeRecord record = server.Record();
    const std::uint64_t bytes = server.Counters().bytesServed.load();
    const std::uint64_t failed = server.Counters().filesFailed.load();
    const double seconds = progress.Seconds();
    // The agent ends its run the same way whether or not it got what it
    // asked for; what this side refused or cut short says which it was.
    const bool complete = record.problems == 0 && failed == 0;
    progress.Say(std::string(complete ? "update run finished: " : "update run ended incomplete: ") +
                 std::to_string(server.Counters().filesServed.load()) + " files (" +
                 Size(static_cast<double>(bytes)) + ") served in " +
                 std::to_string(seconds).substr(0, 5) + " s, " +
                 Size(bytes / std::max(seconds, 1e-3)) + "/s; " + std::to_string(failed) +
                 " files refused or cut short, " + std::to_string(record.listingsRefused) +
                 " listings refused");
    for (const std::string& line : record.lines) progress.Say("  " + line);
    if (record.problems > record.lines.size()) {
        progress.Say("  and " + std::to_string(record.problems - record.lines.size()) + " more");
    }
    if (record.listingRequests == 0)
        progress.Say("the agent asked for no listing: its update list is empty");
    if (!complete) {
        return Fail("the update run of the agent at " + c.PeerText() +
                    " did not get everything it asked for (" +
                    std::to_string(std::max<std::uint64_t>(record.problems, failed)) +
                    " refused or cut short)");
    }
    return 0;
}

int RunList(const ManagerOptions& o, const ManagerArgs& args) {
    if (args.size() != 1) return UsageError("ls");
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    RemoteListing listing;
    std::string error;
    if (!ListRemote(c, o, args[0], &listing, &error)) return Fail(error);
    std::printf("%s:\n", TerminalText(listing.header).c_str());
    for (const wire::FileListEntry& e : listing.entries) {
        if (e.name == "." || e.name == "..") continue;
        std::printf("%s  %s  %s\n", e.kind == wire::kEntryFile ? "file  " : "folder",
                    TimeText(e.time).c_str(), TerminalText(e.name).c_str());
    }
    return 0;
}

int RunGet(const ManagerOptions& o, const ManagerArgs& args) {
    if (args.size() != 2) return UsageError("get");
    const std::string& remote = args[0];
    const std::string& local = args[1];
    const auto request = wire::FileMessage(wire::kFileRequest, remote);
    if (request.empty()) return Fail("the remote path is longer than 254 characters: " + remote);
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    // Written beside the target and renamed over it once whole, so a failed
    // transfer never leaves a cut file under the target's name.
    const std::string part = local + ".part";
    std::string error;
    if (!c.Send(request, &error)) return Fail(error);
    std::FILE* file = nullptr;
    std::uint64_t bytes = 0;
    Body body;
    auto fail = [&](const std::string& reason) {
        if (file != nullptr) std::fclose(file);
        std::remove(part.c_str());
        return Fail(reason);
    };
    for (;;) {
        if (!ReceiveBody(c, o, &body, "data of " + remote, &error)) return fail(error);
        const wire::MessageBody m(body.data(), body.size());
        if (m.Type() == wire::kTransferError && m.U8(2) == wire::kCannotSendFile) {
            return fail("the agent at " + c.PeerText() + " cannot send " + remote +
                        " (no such file in its shares)");
        }
        if (m.Type() == wire::kFileAnnounce) {
            file = std::fopen(part.c_str(), "wb");
            if (file == nullptr) {
                c.Send(wire::ByteMessage(wire::kTransferError, wire::kAbandonFile), &error);
                return fail("cannot write " + part);
            }
        } else if (m.Type() == wire::kFileData && file != nullptr) {
            const std::size_t n = body.size() - 2;
            if (std::fwrite(body.data() + 2, 1, n, file) != n) {
                c.Send(wire::ByteMessage(wire::kTransferError, wire::kAbandonFile), &error);
                return fail("cannot write " + part);
            }
            bytes += n;
        } else if (m.Type() == wire::kFileEnd && file != nullptr) {
            const bool closed = std::fclose(file) == 0;
            file = nullptr;
            if (!closed) return fail("cannot write " + part);
            break;
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, local, ec);
    if (ec) return fail("cannot rename " + part + " to " + local + ": " + ec.message());
    std::printf("%s: %llu bytes written to %s\n", remote.c_str(),
                static_cast<unsigned long long>(bytes), local.c_str());
    return 0;
}

int RunRemoveLog(const ManagerOptions& o, const ManagerArgs& args) {
    if (args.size() != 1) return UsageError("rm-log");
    const std::string& remote = args[0];
    const auto request = wire::PathMessage(wire::kDeleteLog, remote);
    if (request.empty()) return Fail("the remote path is longer than 254 characters: " + remote);
    const std::size_t cut = remote.find_last_of("\\/");
    if (cut == std::string::npos || cut + 1 == remote.size()) {
        return Fail("the path " + remote + " names no file inside a share");
    }
    const std::string folder = remote.substr(0, cut);
    const std::string name = remote.substr(cut + 1);
    ManagerConnection c;
    if (!Connect(o, c)) return 1;
    // The agent does not answer a deletion: the folder's listing before it
    // shows that there is such a file, the one after it (answered in order)
    // whether it is gone.
    const auto listed = [&](bool* found, std::string* error) {
        RemoteListing listing;
        if (!ListRemote(c, o, folder, &listing, error)) return false;
        *found = std::any_of(
            listing.entries.begin(), listing.entries.end(), [&](const wire::FileListEntry& e) {
                return e.kind == wire::kEntryFile && platform::EqualsNoCase(e.name, name);
            });
        return true;
    };
    std::string error;
    bool found = false;
    if (!listed(&found, &error)) return Fail(error);
    if (!found)
        return Fail("the agent at " + c.PeerText() + " has no file " + remote +
                    ": nothing deleted");
    if (!c.Send(request, &error)) return Fail(error);
    if (!listed(&found, &error)) return Fail(error);
    if (found) {
        return Fail("the agent at " + c.PeerText() + " did not delete " + remote +
                    " (only files of its ServerLog and AgentLog shares can be deleted)");
    }
    std::printf("%s: deleted\n", remote.c_str());
    return 0;
}

}  // namespace zqm
