#pragma once
// SPatchLog: the patcher's three log destinations (the per-package patch
// log, the history file and the window pane) and the error count of the
// current package.
//
// Threads: the patcher's one thread only; nothing here is locked.
// Owns: the two SLog writers. The pane is the caller's and must outlive its
// attachment.
//
// Every message is formatted first and then handed on as text, so a "%" in
// it (a package path, say) is written unchanged. Error and warning lines
// carry the marks "<error> " and "<warning> "; a message, mark included, is
// cut to 16383 characters; control characters other than TAB are shown
// escaped. While no pane is attached (the window does not
// exist yet) nothing is written anywhere; LogError counts in any case.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "common/log/SLog.h"
#include "patcher/log/PatchLogPane.h"

namespace zqm {

class SPatchLog {
public:
    static constexpr std::size_t kMaxMessage = 16383;
    static constexpr const char* kHistoryFile = "LogPatch/__history_ZQMServer_Patch.ini";
    static constexpr const char* kLogFolder = "LogPatch/Log";
    static constexpr const char* kStartLine = "____start_patch_log";
    static constexpr const char* kErrorMark = "<error> ";
    static constexpr const char* kWarningMark = "<warning> ";

    SPatchLog() = default;
    SPatchLog(const SPatchLog&) = delete;
    SPatchLog& operator=(const SPatchLog&) = delete;

    // Opens "LogPatch/__history_ZQMServer_Patch.ini" under the base folder
    // for appending, creating the folder; false when it cannot be opened.
    bool OpenHistory();
    void CloseHistory();

    // Closes the patch log if open, opens "LogPatch/Log/<name>.log" under the
    // base folder for appending (name: the package path after its last "\"
    // or "/") and writes "____start_patch_log" to the file only.
    bool OpenPatchLog(const char* packagePath);
    void ClosePatchLog();

    // The file name of a package's patch log, "<name>.log".
    static std::string PatchLogFileName(const char* packagePath);

    void AttachPane(PatchLogPane* pane) { m_pane = pane; }
    PatchLogPane* Pane() const { return m_pane; }

    std::uint32_t ErrorCount() const { return m_errorCount; }
    void SetErrorCount(std::uint32_t count) { m_errorCount = count; }

    void Info(const char* format, va_list args);
    void Error(const char* format, va_list args);
    void Warning(const char* format, va_list args);
    void PaneOnly(const char* format, va_list args);
    void History(const char* format, va_list args);

    // One message is one line: control characters other than TAB (item
    // names, paths and driver texts come from outside) are shown as "\r",
    // "\n" or "\xHH", so no text can end a line early or plant a line of
    // its own in a log.
    static std::string EscapeControls(const char* text);

    bool IsPatchLogOpen() const { return m_patchLog.IsOpen(); }
    bool IsHistoryOpen() const { return m_history.IsOpen(); }

private:
    // Mark and message, formatted, control characters escaped, cut to
    // kMaxMessage characters.
    static std::string Format(const char* mark, const char* format, va_list args);
    void ToPatchLogAndPane(const std::string& text);

    SLog m_patchLog;
    SLog m_history;
    PatchLogPane* m_pane = nullptr;
    std::uint32_t m_errorCount = 0;
};

}  // namespace zqm
