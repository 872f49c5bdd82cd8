#include "patcher/log/PatchLog.h"

#include <cstdarg>

namespace zqm {

SPatchLog& ThePatchLog() {
    static SPatchLog log;
    return log;
}

#define ZQM_FORWARD_LOG(method)         \
    va_list args;                       \
    va_start(args, format);             \
    ThePatchLog().method(format, args); \
    va_end(args)

void LogInfo(const char* format, ...) { ZQM_FORWARD_LOG(Info); }
void LogError(const char* format, ...) { ZQM_FORWARD_LOG(Error); }
void LogWarning(const char* format, ...) { ZQM_FORWARD_LOG(Warning); }
void LogPane(const char* format, ...) { ZQM_FORWARD_LOG(PaneOnly); }
void LogHistory(const char* format, ...) { ZQM_FORWARD_LOG(History); }

#undef ZQM_FORWARD_LOG

bool OpenPatchLog(const char* packagePath) { return ThePatchLog().OpenPatchLog(packagePath); }
void ClosePatchLog() { ThePatchLog().ClosePatchLog(); }
bool OpenHistoryLog() { return ThePatchLog().OpenHistory(); }
void CloseHistoryLog() { ThePatchLog().CloseHistory(); }
void AttachPatchLogPane(PatchLogPane* pane) { ThePatchLog().AttachPane(pane); }
std::uint32_t PatchErrorCount() { return ThePatchLog().ErrorCount(); }
void SetPatchErrorCount(std::uint32_t count) { ThePatchLog().SetErrorCount(count); }

}  // namespace zqm
