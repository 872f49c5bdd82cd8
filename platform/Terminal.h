#pragma once
// Whether the program's standard output is a terminal (a person watching)
// rather than a file or a pipe, for tools that redraw a progress line only
// where it can be seen.
//
// Threads: any; no state.
namespace zqm::platform {

bool StandardOutputIsTerminal();

}  // namespace zqm::platform
