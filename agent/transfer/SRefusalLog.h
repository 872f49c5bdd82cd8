#pragma once
// SRefusalLog: the log lines of one connection's file transfer about
// requests it refused and files that failed. How many of those there are is
// up to the peer (every refused request would otherwise write a line), so
// only the first kLinesPerConnection are written; the others are counted,
// and EndConnection writes one line naming the peer and how many more there
// were, then starts counting afresh for the next connection.
//
// Threads: under the connection's transfer lock, as both transfer sides.
// Owns: its counts; the log belongs to the caller.
#include <cstdarg>
#include <cstdint>
#include <string>

namespace zqm {

class SLog;

class SRefusalLog {
public:
    static constexpr std::uint32_t kLinesPerConnection = 10;

    void SetLog(SLog* log) { m_log = log; }
    // Writes the line while fewer than kLinesPerConnection have been written
    // on this connection; counts it otherwise.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The connection ended: one line for the lines left out, if any.
    void EndConnection(const std::string& peer);

private:
    SLog* m_log = nullptr;
    std::uint32_t m_written = 0;
    std::uint64_t m_leftOut = 0;
};

}  // namespace zqm
