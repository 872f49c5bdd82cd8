/*
 * Formats each message in a stack buffer, stamps it with local time and appends it to one stream,
 * which Open replaces and the destructor closes.
 */
#include "extension/log/ExtensionLog.h"

#include <cstdarg>

#include "platform/Time.h"

namespace zqm {

ExtensionLog::~ExtensionLog() {
    if (m_stream != nullptr) std::fclose(m_stream);
}

bool ExtensionLog::Open(const std::string& path) {
    if (m_stream != nullptr) std::fclose(m_stream);
    m_stream = std::fopen(path.c_str(), "ab");
    return m_stream != nullptr;
}

void ExtensionLog::Write(const char* format, ...) {
    if (m_stream == nullptr) return;
    // A longer message is cut to 2047 characters, since vsnprintf keeps the last byte for the NUL.
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const platform::LocalDateTime t = platform::LocalNow();
    std::fprintf(m_stream, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d %s\r\n", t.year, t.month, t.day, t.hour,
                 t.minute, t.second, message);
    std::fflush(m_stream);
}

}  // namespace zqm
