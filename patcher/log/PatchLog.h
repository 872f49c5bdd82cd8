#pragma once
// The patch log operations used throughout the patcher. They act on the one
// process-wide SPatchLog (see SPatchLog.h for the rules: formatted first and
// written as text, "<error> "/"<warning> " marks, 16383-character cut,
// nothing written before a pane is attached, errors always counted).
//
// Threads: the patcher's one thread only.
//
//   Operation    patch log            pane                 history  count
//   LogInfo      message              message
//   LogError     "<error> " message   "<error> " message            +1
//   LogWarning   "<warning> " message "<warning> " message
//   LogPane                           message
//   LogHistory                                             message
#include <cstdint>

#include "patcher/log/SPatchLog.h"

namespace zqm {

SPatchLog& ThePatchLog();

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPane(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogHistory(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the patch log if open, opens the package's log under
// "LogPatch/Log" and writes "____start_patch_log" to it.
bool OpenPatchLog(const char* packagePath);
void ClosePatchLog();

// The history file "LogPatch/__history_ZQMServer_Patch.ini", opened at
// start-up (before the window) and closed at process end.
bool OpenHistoryLog();
void CloseHistoryLog();

// The window pane (or the headless one); nullptr detaches it.
void AttachPatchLogPane(PatchLogPane* pane);

// errorCount of the current package: LogError adds 1; the run sets it to 0
// after a package's begin line.
std::uint32_t PatchErrorCount();
void SetPatchErrorCount(std::uint32_t count);

}  // namespace zqm
