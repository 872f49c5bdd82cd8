#include "common/log/SLog.h"

#include <cstdarg>
#include <cstring>

#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Time.h"

namespace zqm {

SLog::~SLog() { Close(); }

void SLog::CreateFoldersOf(const std::string& path) {
    // At every "\" or "/", create the folder named by the part before it; an
    // existing folder (found without regard to case) or any failure is ignored.
    for (std::size_t i = 1; i < path.size(); ++i) {
        // For "a/b/c.log" this creates "a" and then "a/b", parents first. Starting at index 1
        // keeps a leading separator from giving an empty folder name.
        if (!platform::IsPathSeparator(path[i])) continue;
        const std::string folder = path.substr(0, i);
        if (!platform::IsFolder(folder)) platform::CreateFolder(folder);
    }
}

bool SLog::Open(const char* path, bool append) {
    Close();
    if (path == nullptr) return false;
    std::string p(path, strnlen(path, kMaxPath));
    CreateFoldersOf(p);
    m_stream = std::fopen(platform::ResolvePath(p).c_str(), append ? "a+b" : "w+b");
    return m_stream != nullptr;
}

void SLog::Close() {
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
}

bool SLog::WriteLine(const char* message) {
    if (m_stream == nullptr) return false;
    // Taken before the lock, so lines from two threads can land slightly out of time order.
    const platform::LocalDateTime t = platform::LocalNow();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stream == nullptr) return false;
    std::fprintf(m_stream, "%s %s\r\r\n", stamp, message);
    std::fflush(m_stream);
    return true;
}

bool SLog::Write(const char* format, ...) {
    if (m_stream == nullptr) return false;
    char message[kMaxMessage + 1];
    va_list args;
    va_start(args, format);
    // Text beyond 16383 characters is cut, and the result is still terminated.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return WriteLine(message);
}

bool SLog::WriteNumbered(int a, int b, const char* text) {
    return Write("%d %d %s", a, b, text != nullptr ? text : "");
}

bool SLog::WriteFormatted(int a, int b, const char* format, ...) {
    char text[kMaxFormatted + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The call is virtual, so an override of WriteNumbered receives these lines too.
    return WriteNumbered(a, b, text);
}

}  // namespace zqm
