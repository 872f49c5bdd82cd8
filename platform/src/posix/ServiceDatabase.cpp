#include "platform/src/posix/ServiceDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace zqm::platform::service {
namespace {

bool WriteWhole(const std::string& path, const std::string& bytes) {
    // The temporary file sits beside its target because rename can only replace a file within one
    // file system. The process id keeps two writing processes off each other's temporary file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked, so the loop continues from what is done.
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ReadWhole(const std::string& path, std::string* bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A file that cannot be opened leaves the caller's string alone; a later read error leaves it
    // partly filled.
    bytes->clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes->append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Values are kept one a line; backslash, CR and LF are escaped.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        // The backslash needs escaping too. Otherwise C:\new would be read back with a line break
        // after the colon; doubled, it returns unchanged.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            // Any other character after a backslash stands for itself, which covers the doubled
            // backslash. A lone backslash at the end of the value is kept.
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// Blocks until the exclusive lock is free. The root folder must already exist, since open creates
// only the lock file. On failure m_fd stays negative and nothing is locked. The lock belongs to
// this one open file, so a second DatabaseLock on the same root waits even within the same
// process, and nesting two in one thread would hang.
DatabaseLock::DatabaseLock(const std::string& root) {
    const std::string path = root + "/.lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        return;
    }
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

DatabaseLock::~DatabaseLock() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

bool IsValidServiceName(const std::string& name) {
    // The name becomes part of a path, so dot names and separators, which could lead out of the
    // services folder, are refused. ServiceKey does not repeat this check.
    if (name.empty() || name.size() > 256 || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') {
            return false;
        }
    }
    return true;
}

std::string ServiceKey(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // A file name holds at most 255 bytes and a service name up to 256: long
    // names keep a prefix and add a hash of the whole key.
    if (key.size() > 200) {
        // The hash runs over the lower-cased key, so spellings that differ only in case still
        // share one folder.
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : key) {
            h = (h ^ c) * 1099511628211ull;
        }
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        // The result has 160 + 1 + 16 = 177 bytes, which leaves room for suffixes such as ".log".
        // Long names that agree in their first 160 bytes are told apart by the hash.
        key = key.substr(0, 160) + "~" + hex;
    }
    return key;
}

std::string ServiceFolder(const std::string& root, const std::string& name) {
    return root + "/services/" + ServiceKey(name);
}

std::string ServiceLogPath(const std::string& root, const std::string& name) {
    return root + "/logs/" + ServiceKey(name) + ".log";
}

std::string StatusFilePath(const std::string& root, const std::string& name) {
    return ServiceFolder(root, name) + "/status";
}

bool ServiceFolderExists(const std::string& root, const std::string& name) {
    struct stat st {};
    // The config file decides, so a folder left without one does not count as a service.
    return ::stat((ServiceFolder(root, name) + "/config").c_str(), &st) == 0;
}

bool WriteConfig(const std::string& root, const ServiceConfig& config) {
    std::error_code ec;
    std::filesystem::create_directories(ServiceFolder(root, config.name), ec);
    if (ec) {
        return false;
    }
    std::string text;
    // The name is stored as given because the folder name is lower-cased, perhaps shortened, and
    // cannot be turned back into it.
    text += "Name=" + Escape(config.name) + "\n";
    text += "DisplayName=" + Escape(config.displayName) + "\n";
    text += "Description=" + Escape(config.description) + "\n";
    text += "BinaryPath=" + Escape(config.binaryPath) + "\n";
    text += "StartType=" + std::to_string(config.startType) + "\n";
    return WriteWhole(ServiceFolder(root, config.name) + "/config", text);
}

bool ReadConfig(const std::string& root, const std::string& name, ServiceConfig* config) {
    std::string text;
    if (!ReadWhole(ServiceFolder(root, name) + "/config", &text)) {
        return false;
    }
    *config = ServiceConfig{};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first equals sign splits the line, so values may contain more:
        // "BinaryPath=/opt/a --x=1" yields "/opt/a --x=1".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = Unescape(line.substr(eq + 1));
        if (key == "Name") {
            config->name = value;
        } else if (key == "DisplayName") {
            config->displayName = value;
        } else if (key == "Description") {
            config->description = value;
        } else if (key == "BinaryPath") {
            config->binaryPath = value;
        } else if (key == "StartType") {
            config->startType = std::atoi(value.c_str());
        }
    }
    // A file without a name is reported as unreadable, though the caller's config has been
    // overwritten by then.
    return !config->name.empty();
}

bool ReadRunRecord(const std::string& root, const std::string& name, RunRecord* record) {
    std::string text;
    if (!ReadWhole(ServiceFolder(root, name) + "/run", &text)) {
        return false;
    }
    std::istringstream in(text);
    int stop = 0;
    in >> record->process.pid >> record->process.startTime >> record->process.bootId >> stop;
    record->stopRequested = stop != 0;
    // Once one field fails to parse, the stream stays failed, so this single test covers all four.
    // On false the record may be partly filled.
    return static_cast<bool>(in);
}

bool WriteRunRecord(const std::string& root, const std::string& name, const RunRecord& record) {
    // The fields are separated by blanks, so an empty boot id is written as "-". Left empty, the
    // stop flag would be read as the boot id and the record would fail to parse. ReadRunRecord
    // returns the "-" as it stands.
    std::string text = std::to_string(record.process.pid) + " " +
                       std::to_string(record.process.startTime) + " " +
                       (record.process.bootId.empty() ? "-" : record.process.bootId) + " " +
                       (record.stopRequested ? "1" : "0") + "\n";
    return WriteWhole(ServiceFolder(root, name) + "/run", text);
}

void RemoveRunRecord(const std::string& root, const std::string& name) {
    ::unlink((ServiceFolder(root, name) + "/run").c_str());
}

bool IsMarkedForDelete(const std::string& root, const std::string& name) {
    struct stat st {};
    return ::stat((ServiceFolder(root, name) + "/deleted").c_str(), &st) == 0;
}

bool MarkForDelete(const std::string& root, const std::string& name) {
    // Only the existence of the file matters, so it is empty. The service folder must exist, as
    // WriteWhole creates no folders.
    return WriteWhole(ServiceFolder(root, name) + "/deleted", "");
}

bool RemoveServiceFolder(const std::string& root, const std::string& name) {
    std::error_code ec;
    // This takes the deletion mark away with everything else in the folder, while the log stays. A
    // folder that is already gone is not an error, so the result is still true.
    std::filesystem::remove_all(ServiceFolder(root, name), ec);
    return !ec;
}

bool ReadStatusRecord(const std::string& root, const std::string& name,
                      ServiceStatusRecord* record) {
    std::string bytes;
    if (!ReadWhole(StatusFilePath(root, name), &bytes) || bytes.size() != sizeof *record) {
        return false;
    }
    std::memcpy(record, bytes.data(), sizeof *record);
    return record->magic == kServiceStatusMagic && record->version == kServiceStatusVersion &&
           record->currentState >= kServiceStopped && record->currentState <= kServicePaused;
}

void RemoveStatusRecord(const std::string& root, const std::string& name) {
    ::unlink(StatusFilePath(root, name).c_str());
}

}  // namespace zqm::platform::service
