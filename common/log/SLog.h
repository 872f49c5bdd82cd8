#pragma once
// SLog: the timestamped log file shared by the management engine and the
// patcher's logs.
//
// Threads: Write/WriteNumbered/WriteFormatted may be called from any thread;
// formatting happens outside the lock, the line is written and flushed under
// it, so lines never interleave. Open and Close must not race with writers.
// Owns: its FILE stream.
//
// Line layout on disk: "YYYY-MM-DD hh:mm:ss <message>" followed by the bytes
// 0D 0D 0A. The original program wrote "\r\n" through a text-mode stream on
// Windows, which expands the line feed once more; the files keep that form
// so that existing readers of these logs see identical bytes.
#include <cstdio>
#include <mutex>
#include <string>

namespace zqm {

class SLog {
public:
    static constexpr std::size_t kMaxPath = 1023;
    static constexpr std::size_t kMaxMessage = 16383;
    static constexpr std::size_t kMaxFormatted = 2047;

    SLog() = default;
    virtual ~SLog();
    SLog(const SLog&) = delete;
    SLog& operator=(const SLog&) = delete;

    // Creates every folder along the path ("\" and "/" both separate), then
    // opens the file: appended to when append is true, emptied otherwise.
    bool Open(const char* path, bool append);
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }

    // Formats a message and writes one line; false when no file is open.
    bool Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Writes "%d %d %s"; the text is written as it stands (a "%" stays).
    virtual bool WriteNumbered(int a, int b, const char* text);
    // Formats the text first (at most 2047 characters), then WriteNumbered.
    virtual bool WriteFormatted(int a, int b, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Creates the folders of a path, leaving out its last component.
    static void CreateFoldersOf(const std::string& path);

private:
    bool WriteLine(const char* message);

    std::FILE* m_stream = nullptr;
    std::mutex m_lock;
};

}  // namespace zqm
