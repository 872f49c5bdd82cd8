#pragma once
// ExtensionLog: the extension's own log file "ExtServer.log" beside the
// library, for what an operator needs to know (which switches were read,
// whether the chat hook went in, why the game database could not be opened).
// Lines are "YYYY-MM-DD hh:mm:ss <message>" ended by "\r\n", appended and
// flushed one by one. A log that cannot be opened is silently skipped: the
// extension never stops the game server over its log.
//
// Threads: used by the extension's own thread only.
// Owns: its FILE stream.
#include <cstdio>
#include <string>

namespace zqm {

class ExtensionLog {
public:
    ExtensionLog() = default;
    ~ExtensionLog();
    ExtensionLog(const ExtensionLog&) = delete;
    ExtensionLog& operator=(const ExtensionLog&) = delete;

    bool Open(const std::string& path);
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::FILE* m_stream = nullptr;
};

}  // namespace zqm
