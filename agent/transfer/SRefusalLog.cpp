#include "agent/transfer/SRefusalLog.h"

#include <cstdio>

#include "common/log/SLog.h"

namespace zqm {

void SRefusalLog::Write(const char* format, ...) {
    if (m_log == nullptr) return;
    if (m_written >= kLinesPerConnection) {
        ++m_leftOut;
        return;
    }
    ++m_written;
    char line[SLog::kMaxFormatted + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_log->Write("%s", line);
}

void SRefusalLog::EndConnection(const std::string& peer) {
    if (m_log != nullptr && m_leftOut > 0) {
        m_log->Write(
            "file transfer with %s ended: %llu more refused requests and failed files not logged",
            peer.c_str(), static_cast<unsigned long long>(m_leftOut));
    }
    m_written = 0;
    m_leftOut = 0;
}

}  // namespace zqm
