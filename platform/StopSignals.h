#pragma once
// The requests to stop a program from outside: SIGTERM and SIGINT (Ctrl-C)
// here, the console control events on Windows.
//
// A service program blocks them at the start of main, before it starts any
// thread (every thread it starts then inherits the block, so none is
// interrupted), and waits for one on the main thread at the end. A console
// tool that polls instead has a handler set that raises its flag.
//
// Threads: BlockStopSignals and SetStopHandler on the main thread before
// other threads start; WaitForStopSignal on the thread that blocked them.
namespace zqm::platform {

// Blocks the stop signals in the calling thread (and the threads it starts
// afterwards), and makes writing to a closed connection fail with an error
// instead of ending the process.
void BlockStopSignals();
// Waits for a stop signal blocked by BlockStopSignals; returns its number.
int WaitForStopSignal();
// Runs handler (with the signal's number) when a stop is asked. A call that
// waits is interrupted by it rather than restarted, so a polling loop sees
// its flag soon. The handler may only set an atomic flag.
void SetStopHandler(void (*handler)(int));

}  // namespace zqm::platform
