#include "agent/app/AgentServiceSettings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/text/AsciiCase.h"
#include "common/text/ProfileFile.h"
#include "platform/Path.h"
#include "platform/Socket.h"

namespace zqm {

namespace {

// Marks a key that the file does not have.
const std::string kAbsent("\x01");

// Every key of the [Agent] section, as the loader below reads them.
constexpr const char* kKnownKeys[] = {
    "ListenAddress",   "Port",
    "Allow",           "Deny",
    "PerAddressLimit", "Workers",
    "MaxPendingSends", "NotifySendCompletion",
    "CoalesceSends",   "CoalesceDispatch",
    "LogFile",         "LogDisconnects",
    "FetchSessions",   "SpinWaitMicros",
};

bool IsKnownKey(const std::string& key) {
    for (const char* known : kKnownKeys) {
        if (EqualsIgnoreAsciiCase(key, known)) return true;
    }
    return false;
}

// Takes a decimal number only when strtol uses up the whole text: "80x" stops at the x and is
// refused. *out is written on success alone.
bool ParseNumber(const std::string& text, long min, long max, long* out) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it, so a value left by an earlier call
    // would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

std::vector<std::string> SplitAddresses(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text + " ") {
        if (c == ' ' || c == ',' || c == '\t' || c == ';') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return out;
}

class Reader {
public:
    Reader(const ProfileFile& file, const std::string& path, std::string* error)
        : m_file(file), m_path(path), m_error(error) {}

    // Reads key through parse when the file has it; false (with the error
    // set) when parse refuses the value.
    bool Read(const char* key, const char* expected,
              const std::function<bool(const std::string&)>& parse) {
        const std::string value = m_file.GetString(kAgentSettingsSection, key, kAbsent);
        if (value == kAbsent) return true;
        if (parse(value)) return true;
        if (m_error != nullptr) {
            *m_error = m_path + ": [" + kAgentSettingsSection + "] " + key + "=" + value +
                       " is not " + expected;
        }
        return false;
    }

    bool Number(const char* key, long min, long max, long* out) {
        const std::string expected =
            "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        return Read(key, expected.c_str(),
                    [&](const std::string& v) { return ParseNumber(v, min, max, out); });
    }

    bool Flag(const char* key, bool* out) {
        return Read(key, "0 or 1", [&](const std::string& v) {
            if (v != "0" && v != "1") return false;
            *out = v == "1";
            return true;
        });
    }

    // A null any means that the list has no wildcard, so "*" is then checked as an address like
    // other entries. *out is replaced as a whole, and only once every entry has parsed.
    bool Addresses(const char* key, std::vector<std::string>* out, bool* any) {
        return Read(key, "a list of dotted IPv4 addresses", [&](const std::string& v) {
            std::vector<std::string> list = SplitAddresses(v);
            if (any != nullptr) *any = false;
            std::vector<std::string> kept;
            for (const std::string& a : list) {
                std::uint32_t ignored = 0;
                if (a == "*" && any != nullptr) {
                    *any = true;
                    continue;
                }
                if (!platform::ParseIPv4(a.c_str(), &ignored)) return false;
                kept.push_back(a);
            }
            *out = kept;
            return true;
        });
    }

private:
    const ProfileFile& m_file;
    const std::string& m_path;
    std::string* m_error;
};

}  // namespace

SEngineSettings DefaultAgentServiceSettings() {
    SEngineSettings s;
    s.listenAddress = "127.0.0.1";
    s.port = 40900;
    s.allow = {"127.0.0.1"};
    s.allowListOnly = true;
    s.perAddressLimit = 0;
    s.workers = 2;
    s.maxPendingSends = 4;
    s.notifySendCompletion = true;
    // Answers go out at once: the engine's 200 ms send flush would hold
    // every answer back for up to that long.
    s.coalesceSends = false;
    s.coalesceDispatch = true;
    // Nagle's algorithm would hold an answer back while an earlier frame on
    // the connection is unacknowledged, and a manager that has nothing to
    // send delays its acknowledgement by up to 40 ms. The frames of one
    // handler leave together in one send instead (SStepSends).
    s.noDelay = true;
    s.spinWaitMicros = kSpinWaitByMachine;
    s.logFile = kDefaultAgentLog;
    // Every manager command is a connection of its own: its two lines at the
    // end would bury the log's other lines.
    s.logDisconnects = false;
    s.addressInUseHint = "is another ZQM_Agent running?";
    return s;
}

bool LoadAgentServiceSettings(const std::string& path, SEngineSettings* s, std::string* error,
                              bool mustExist, std::vector<std::string>* warnings,
                              int* fetchSessions) {
    const std::string native = platform::ResolvePath(path);
    std::error_code ec;
    if (!std::filesystem::exists(native, ec)) {
        if (!mustExist) return true;
        if (error != nullptr) *error = path + ": no such settings file";
        return false;
    }
    ProfileFile file;
    if (!file.Load(native)) {
        if (error != nullptr) *error = path + ": cannot be read";
        return false;
    }
    if (warnings != nullptr) {
        for (const std::string& key : file.Keys(kAgentSettingsSection)) {
            if (IsKnownKey(key)) continue;
            warnings->push_back(path + ": [" + kAgentSettingsSection + "] " + key +
                                " is not a setting of ZQM_Agent; ignored (see ZQM_Agent --help)");
        }
    }
    Reader r(file, path, error);
    long port = s->port;
    long limit = s->perAddressLimit;
    long workers = s->workers;
    long pending = s->maxPendingSends;
    long sessions = fetchSessions != nullptr ? *fetchSessions : 1;
    long spin = -1;  // absent: decided from the machine
    bool any = false;
    const bool ok =
        r.Read("ListenAddress", "a dotted IPv4 address",
               [&](const std::string& v) {
                   std::uint32_t ignored = 0;
                   if (!platform::ParseIPv4(v.c_str(), &ignored) || v.empty()) return false;
                   s->listenAddress = v;
                   return true;
               }) &&
        r.Number("Port", 0, 65535, &port) && r.Addresses("Allow", &s->allow, &any) &&
        r.Addresses("Deny", &s->deny, nullptr) && r.Number("PerAddressLimit", 0, 1000000, &limit) &&
        r.Number("Workers", 1, 256, &workers) && r.Number("MaxPendingSends", 1, 1024, &pending) &&
        r.Flag("NotifySendCompletion", &s->notifySendCompletion) &&
        r.Flag("CoalesceSends", &s->coalesceSends) &&
        r.Flag("CoalesceDispatch", &s->coalesceDispatch) &&
        r.Flag("LogDisconnects", &s->logDisconnects) &&
        r.Number("SpinWaitMicros", 0, kMaxSpinWaitMicros, &spin) &&
        r.Read("LogFile", "a file path",
               [&](const std::string& v) {
                   s->logFile = v;
                   return true;
               }) &&
        r.Number("FetchSessions", 1, 16, &sessions);
    if (!ok) return false;
    s->port = static_cast<std::uint16_t>(port);
    s->perAddressLimit = static_cast<std::uint32_t>(limit);
    s->workers = static_cast<int>(workers);
    s->maxPendingSends = static_cast<int>(pending);
    if (fetchSessions != nullptr) *fetchSessions = static_cast<int>(sessions);
    if (spin >= 0) s->spinWaitMicros = static_cast<std::uint32_t>(spin);
    if (any) s->allowListOnly = false;
    return true;
}

}  // namespace zqm
