#include "platform/StopSignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

// The console control events stand for the stop signals: Ctrl-C is SIGINT,
// Ctrl-Break, a console close, a log-off and a shut-down are SIGTERM.
namespace zqm::platform {

namespace {

HANDLE StopEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::atomic<int> g_signal{0};
std::atomic<void (*)(int)> g_handler{nullptr};

int SignalOf(DWORD type) { return type == CTRL_C_EVENT ? SIGINT : SIGTERM; }

BOOL WINAPI OnBlockedControl(DWORD type) {
    g_signal.store(SignalOf(type));
    ::SetEvent(StopEvent());
    // For a close, log-off or shut-down the process ends when the handler
    // returns: give the main thread time to stop in order first.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        ::Sleep(5000);
    }
    return TRUE;
}

BOOL WINAPI OnHandledControl(DWORD type) {
    if (void (*handler)(int) = g_handler.load()) handler(SignalOf(type));
    return TRUE;
}

}  // namespace

void BlockStopSignals() {
    StopEvent();
    ::SetConsoleCtrlHandler(OnBlockedControl, TRUE);
}

int WaitForStopSignal() {
    ::WaitForSingleObject(StopEvent(), INFINITE);
    return g_signal.load();
}

void SetStopHandler(void (*handler)(int)) {
    g_handler.store(handler);
    ::SetConsoleCtrlHandler(OnHandledControl, TRUE);
}

}  // namespace zqm::platform
