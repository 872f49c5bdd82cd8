#pragma once
// The working directory: the process's current directory as it was when the
// program started, kept in a buffer of 1024 characters. Every path the kit
// writes, and every path that must stay valid after the current directory
// was changed for a while, is built as "%s\%s" of it and a relative path
// (with the platform separator, see platform/Path.h).
//
// Threads: saved once at start-up on the main thread, read from any thread
// afterwards. Changing directory is process-wide: callers serialise it.
#include <cstddef>
#include <string>

namespace zqm {

inline constexpr std::size_t kWorkingDirectoryCapacity = 1024;

// Saves the current directory (at most 1023 characters); false when it cannot
// be read or does not fit, and then the saved text is left empty.
bool SaveWorkingDirectory();
// The saved text ("" before SaveWorkingDirectory).
const char* WorkingDirectory();
// "%s\%s" of the working directory and a relative path.
std::string WorkingPath(const char* relative);

// Copies the current directory (at most capacity - 1 characters, capacity at
// most kWorkingDirectoryCapacity is what the kit uses) into saved, then makes
// path current. False when either step fails (saved holds "" when the
// current directory could not be read).
bool SaveAndChangeDirectory(char* saved, std::size_t capacity, const char* path);
// Makes path current ("\" or "/" separators, components found without regard
// to case); false when it cannot.
bool ChangeDirectory(const char* path);

}  // namespace zqm
