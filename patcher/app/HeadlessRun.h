#pragma once
// The headless mode: the same patch run without a window, for operators and
// automation. The pane's lines go to standard output; the run starts at
// once; a restart is followed headless too (the new patcher is started with
// "--headless", this process waits for it and passes its status on).
//
// Threads: the patcher's one thread.
#include <string>
#include <vector>

#include "common/named/GlobalObjects.h"

namespace zqm {

// Runs the packages of the command line; 0 when every package succeeded,
// 1 otherwise (a command-line path that is no readable zip counts as a
// failure here, though the window only reports it in its pane). instance is released before a
// restarted patcher is waited for, so that it can take the mutex.
int RunHeadless(const std::vector<std::string>& tokens, GlobalMutexHolder& instance);

}  // namespace zqm
