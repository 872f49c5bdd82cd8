#include "platform/CapturedProcess.h"

#include <windows.h>

#include <chrono>

#include "WideText.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

// CreateProcess with the standard output and error on pipes, each read by a
// thread of its own until it ends. The pipes' write ends are inherited by
// this one program only (a handle list), so no program started meanwhile on
// another thread holds them open.
namespace zqm::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Reader {
    HANDLE pipe = nullptr;
    std::string* into = nullptr;
};

DWORD WINAPI ReadToEnd(void* param) {
    const Reader* r = static_cast<const Reader*>(param);
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(r->pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        r->into->append(buffer, n);
    return 0;
}

void CloseAll(std::initializer_list<HANDLE*> handles) {
    for (HANDLE* h : handles) {
        if (*h != nullptr && *h != INVALID_HANDLE_VALUE) ::CloseHandle(*h);
        *h = nullptr;
    }
}

DWORD MillisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? DWORD(left) : 0;
}

}  // namespace

CapturedRun RunCaptured(const std::vector<std::string>& args, int timeoutMs) {
    CapturedRun run;
    if (args.empty()) {
        run.startError = "no program given";
        return run;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    HANDLE input = nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        run.startError = "cannot make a pipe: " + LastSystemErrorText();
        CloseAll({&outRead, &outWrite, &errRead, &errWrite});
        return run;
    }
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);

    HANDLE inherited[3] = {outWrite, errWrite, input};
    const DWORD inheritedCount = input != INVALID_HANDLE_VALUE ? 3 : 2;
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::string listMemory(listSize, '\0');
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    const bool haveList =
        ::InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                    inheritedCount * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input != INVALID_HANDLE_VALUE ? input : nullptr;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = errWrite;
    startup.lpAttributeList = haveList ? list : nullptr;
    std::wstring line = WideFromUtf8(JoinCommandLine(args));
    const std::wstring program = WidePath(args[0]);
    PROCESS_INFORMATION info{};
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          haveList ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr,
                                          nullptr, &startup.StartupInfo, &info);
    const std::string startText = started ? std::string() : LastSystemErrorText();
    if (haveList) ::DeleteProcThreadAttributeList(list);
    if (input == INVALID_HANDLE_VALUE) input = nullptr;
    CloseAll({&outWrite, &errWrite, &input});
    if (!started) {
        run.startError = "cannot start " + args[0] + ": " + startText;
        CloseAll({&outRead, &errRead});
        return run;
    }
    ::CloseHandle(info.hThread);
    run.started = true;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Reader readers[2] = {{outRead, &run.output}, {errRead, &run.errors}};
    HANDLE threads[2] = {nullptr, nullptr};
    DWORD threadCount = 0;
    for (Reader& r : readers) {
        HANDLE t = ::CreateThread(nullptr, 0, ReadToEnd, &r, 0, nullptr);
        if (t != nullptr) threads[threadCount++] = t;
    }
    if (threadCount > 0 && ::WaitForMultipleObjects(threadCount, threads, TRUE,
                                                    MillisLeft(deadline)) != WAIT_OBJECT_0) {
        run.timedOut = true;
    }
    // Output closed does not mean ended (a program may close its streams and
    // go on), so the limit still holds for the wait.
    if (!run.timedOut &&
        ::WaitForSingleObject(info.hProcess, MillisLeft(deadline)) != WAIT_OBJECT_0) {
        run.timedOut = true;
    }
    if (run.timedOut) {
        ::TerminateProcess(info.hProcess, 1);
        ::WaitForSingleObject(info.hProcess, INFINITE);
        // A program it started may still hold the pipes: the reads are
        // cancelled rather than waited for.
        // Cancelled again until the readers end: a cancel that comes
        // between two reads finds nothing to cancel.
        while (threadCount > 0 &&
               ::WaitForMultipleObjects(threadCount, threads, TRUE, 0) == WAIT_TIMEOUT) {
            for (DWORD i = 0; i < threadCount; ++i) ::CancelSynchronousIo(threads[i]);
            ::WaitForMultipleObjects(threadCount, threads, TRUE, 100);
        }
    } else {
        DWORD code = 0;
        if (::GetExitCodeProcess(info.hProcess, &code)) run.exitCode = int(code);
    }
    for (DWORD i = 0; i < threadCount; ++i) ::CloseHandle(threads[i]);
    ::CloseHandle(info.hProcess);
    CloseAll({&outRead, &errRead});
    return run;
}

}  // namespace zqm::platform
