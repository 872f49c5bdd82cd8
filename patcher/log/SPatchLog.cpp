#include "patcher/log/SPatchLog.h"

#include <cstdio>
#include <cstring>

#include "patcher/base/BaseFolder.h"

namespace zqm {

// Bytes from 0x80 up pass unchanged, so UTF-8 text survives. A line feed becomes the two
// characters "\n", and byte 0x01 becomes "\x01".
std::string SPatchLog::EscapeControls(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0' && out.size() < kMaxMessage; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 || c == '\t') {
            out += char(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    // The last escape can overshoot the limit: 16382 characters plus a four-character escape make
    // 16386, cut back to 16383.
    if (out.size() > kMaxMessage) out.resize(kMaxMessage);
    return out;
}

std::string SPatchLog::Format(const char* mark, const char* format, va_list args) {
    char buffer[kMaxMessage + 1];
    const std::size_t markLength = std::strlen(mark);
    std::memcpy(buffer, mark, markLength);
    buffer[markLength] = '\0';
    if (format != nullptr) {
        // The mark uses part of the buffer: "<error> " takes 8 of 16384 bytes, leaving 16375
        // characters and the terminator. vsnprintf cuts longer text. A null format leaves the mark
        // alone.
        std::vsnprintf(buffer + markLength, sizeof buffer - markLength, format, args);
    }
    return EscapeControls(buffer);
}

bool SPatchLog::OpenHistory() {
    const std::string path = BasePath(kHistoryFile);
    return m_history.Open(path.c_str(), true);
}

void SPatchLog::CloseHistory() { m_history.Close(); }

// Both separators count, so "a\b/c.pak" gives "c.pak.log". A null path or one ending in a
// separator gives ".log".
std::string SPatchLog::PatchLogFileName(const char* packagePath) {
    const char* name = packagePath != nullptr ? packagePath : "";
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    return std::string(name) + ".log";
}

bool SPatchLog::OpenPatchLog(const char* packagePath) {
    m_patchLog.Close();
    const std::string path = BaseFolder() + "/" + kLogFolder + "/" + PatchLogFileName(packagePath);
    if (!m_patchLog.Open(path.c_str(), true)) return false;
    m_patchLog.Write("%s", kStartLine);
    return true;
}

void SPatchLog::ClosePatchLog() { m_patchLog.Close(); }

// Dereferences m_pane unchecked; callers must have tested it.
void SPatchLog::ToPatchLogAndPane(const std::string& text) {
    m_patchLog.Write("%s", text.c_str());
    m_pane->AppendLine(text.c_str());
}

void SPatchLog::Info(const char* format, va_list args) {
    if (m_pane == nullptr) return;
    ToPatchLogAndPane(Format("", format, args));
}

void SPatchLog::Error(const char* format, va_list args) {
    ++m_errorCount;
    if (m_pane == nullptr) return;
    ToPatchLogAndPane(Format(kErrorMark, format, args));
}

void SPatchLog::Warning(const char* format, va_list args) {
    if (m_pane == nullptr) return;
    ToPatchLogAndPane(Format(kWarningMark, format, args));
}

void SPatchLog::PaneOnly(const char* format, va_list args) {
    if (m_pane == nullptr) return;
    m_pane->AppendLine(Format("", format, args).c_str());
}

// Writes to the history file alone, yet still needs an attached pane.
void SPatchLog::History(const char* format, va_list args) {
    if (m_pane == nullptr) return;
    m_history.Write("%s", Format("", format, args).c_str());
}

}  // namespace zqm
