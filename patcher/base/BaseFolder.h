#pragma once
// The patcher's base folder: the current directory read once at start-up.
// Every file the patcher reads or writes is "%s/%s" of it and a relative path.
//
// Threads: set once at start-up, before any other patcher code runs; read
// from the patcher's one thread afterwards.
#include <string>

namespace zqm {

inline constexpr std::size_t kMaxBaseFolder = 259;

// Sets the base folder; a longer text is cut to 259 characters. An empty
// text stands for the current directory (".").
void SetBaseFolder(const std::string& folder);

// Reads the process's current directory as the base folder; false when it
// cannot be read or is longer than 259 characters (the folder stays ".").
bool InitBaseFolderFromCurrentDirectory();

// The base folder; "." until one is set, so that paths never start at "/".
const std::string& BaseFolder();

// "%s/%s" of the base folder and a relative path.
std::string BasePath(const std::string& relative);

}  // namespace zqm
