#include "platform/ServiceStatusReporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zqm::platform {

bool ServiceStatusReporter::Open() {
    const char* path = std::getenv(kServiceStatusFileVariable);
    const char* name = std::getenv(kServiceNameVariable);
    // Only an absolute path works whatever folder the service runs in. A failed Open also forgets
    // an earlier path.
    if (path == nullptr || path[0] != '/') {
        m_path.clear();
        m_name.clear();
        return false;
    }
    m_path = path;
    m_name = name != nullptr ? name : "";
    return true;
}

bool ServiceStatusReporter::Report(std::uint32_t currentState, std::uint32_t waitHintMs,
                                   std::uint32_t checkPoint, std::uint32_t win32ExitCode) {
    if (m_path.empty()) {
        return false;
    }
    ServiceStatusRecord record;
    record.currentState = currentState;
    record.controlsAccepted = 1;  // stop
    record.win32ExitCode = win32ExitCode;
    record.checkPoint = checkPoint;
    record.waitHint = waitHintMs;
    record.processId = static_cast<std::uint32_t>(getpid());
    record.sequence = ++m_sequence;

    // Write a private temporary file and rename it over the record, so the
    // manager reads either the old or the new record, never a mix.
    char temp[4096];
    const int n =
        std::snprintf(temp, sizeof temp, "%s.%ld.tmp", m_path.c_str(), static_cast<long>(getpid()));
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof temp) {
        return false;
    }
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const char* bytes = reinterpret_cast<const char*>(&record);
    std::size_t done = 0;
    while (done < sizeof record) {
        const ssize_t w = ::write(fd, bytes + done, sizeof record - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            ::close(fd);
            ::unlink(temp);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    if (::rename(temp, m_path.c_str()) != 0) {
        ::unlink(temp);
        return false;
    }
    return true;
}

}  // namespace zqm::platform
