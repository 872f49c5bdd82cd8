#pragma once
// The memory figure: the engine's resident memory per idle connection,
// from a child process holding the connections (the file limit is per
// process). Runs on the benchmark's thread; prints one line per call.

namespace bench {

// Raises this process's open-file limit to its hard limit.
void RaiseFileLimit();

// Measures count idle connections: connections that never sent, or (burst)
// that each sent one 2048-byte frame and then went quiet.
void IdleMemory(int count, bool burst);

}  // namespace bench
