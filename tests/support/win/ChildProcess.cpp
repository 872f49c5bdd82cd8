#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/Process.h"

// The Windows side of the tests' child process: CreateProcess with
// inherited pipe ends, read by polling (anonymous pipes have no time-out of
// their own). A stop is a Ctrl-Break to the child's own process group,
// which the kit's programs take as SIGTERM; a kill is TerminateProcess.
namespace zqm::test {

namespace {

using Clock = std::chrono::steady_clock;

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string Utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The test's environment with the given entries in place of the same names
// (names compared without regard to case, as Windows does), as a block.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
        const std::string entry = Utf8(e);
        bool replaced = false;
        for (const std::string& x : extra) {
            const std::size_t name = x.find('=');
            if (name != std::string::npos && entry.size() > name &&
                _strnicmp(entry.c_str(), x.c_str(), name + 1) == 0) {
                replaced = true;
            }
        }
        if (!replaced) entries.push_back(entry);
    }
    ::FreeEnvironmentStringsW(block);
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::wstring out;
    for (const std::string& e : entries) {
        out += Wide(e);
        out += L'\0';
    }
    out += L'\0';
    return out;
}

int FdOf(HANDLE handle, int flags) {
    return _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Bytes waiting in the pipe; -1 at its end (the writer closed it).
long Waiting(int fd) {
    DWORD available = 0;
    if (!::PeekNamedPipe(HandleOf(fd), nullptr, 0, nullptr, &available, nullptr)) return -1;
    return long(available);
}

HANDLE NulFile() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::string& folder)
    : ChildProcess(args, ChildOptions{folder}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ChildOptions& options) {
    if (args.empty()) {
        m_startError = "cannot start a program: no arguments";
        return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr,
           errRead = nullptr, errWrite = nullptr;
    const bool pipeOut = options.output == ChildStream::Pipe;
    const bool pipeErr = options.errors == ChildStream::Pipe;
    ::CreatePipe(&inRead, &inWrite, &inherit, 0);
    if (pipeOut) ::CreatePipe(&outRead, &outWrite, &inherit, 0);
    if (pipeErr) ::CreatePipe(&errRead, &errWrite, &inherit, 0);
    // Our ends stay ours.
    for (HANDLE h : {inWrite, outRead, errRead}) {
        if (h != nullptr) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE nul = nullptr;
    if (options.output == ChildStream::Discard || options.errors == ChildStream::Discard)
        nul = NulFile();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    switch (options.output) {
        case ChildStream::Pipe:
            startup.hStdOutput = outWrite;
            break;
        case ChildStream::Discard:
            startup.hStdOutput = nul;
            break;
        default:
            startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
            break;
    }
    switch (options.errors) {
        case ChildStream::Pipe:
            startup.hStdError = errWrite;
            break;
        case ChildStream::ToOutput:
            startup.hStdError = startup.hStdOutput;
            break;
        case ChildStream::Discard:
            startup.hStdError = nul;
            break;
        default:
            startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
            break;
    }

    std::string program = args[0];
    if (options.searchPath) {
        std::string found;
        if (platform::FindProgram(program, found)) program = found;
    }
    std::wstring line = Wide(platform::JoinCommandLine(args));
    std::wstring environment = EnvironmentBlock(options.environment);
    const std::wstring folder = Wide(options.folder);
    PROCESS_INFORMATION info{};
    const BOOL started =
        ::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
                         folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    const DWORD error = ::GetLastError();
    for (HANDLE h : {inRead, outWrite, errWrite, nul}) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    m_stdin = inWrite != nullptr ? FdOf(inWrite, _O_WRONLY | _O_BINARY) : -1;
    m_stdout = outRead != nullptr ? FdOf(outRead, _O_RDONLY | _O_BINARY) : -1;
    m_stderr = errRead != nullptr ? FdOf(errRead, _O_RDONLY | _O_BINARY) : -1;
    if (!started) {
        m_startError = "cannot start " + args[0] + ": error " + std::to_string(error);
        return;
    }
    ::CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_pid = int(info.dwProcessId);
}

ChildProcess::~ChildProcess() {
    CloseStdin();
    if (m_pid > 0) {
        Kill();
        Wait();
    }
    if (m_process != nullptr) ::CloseHandle(m_process);
    if (m_stdout >= 0) _close(m_stdout);
    if (m_stderr >= 0) _close(m_stderr);
}

std::string ChildProcess::ReadLine(int timeoutMs) {
    std::string line;
    if (m_stdout < 0) return line;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const long waiting = Waiting(m_stdout);
        if (waiting < 0) return line;
        if (waiting == 0) {
            if (Clock::now() >= until) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        char c;
        if (_read(m_stdout, &c, 1) != 1) return line;
        if (c == '\n') return line;
        if (c != '\r') line += c;
    }
}

namespace {

// A Windows program's standard streams are in text mode: each line ends in
// "\r\n". The tests compare the lines as the program meant them.
void UnixLineEnds(std::string* text) {
    if (text == nullptr) return;
    std::string out;
    out.reserve(text->size());
    for (std::size_t i = 0; i < text->size(); ++i) {
        if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
        out += (*text)[i];
    }
    *text = std::move(out);
}

// Reads both pipes to their end; false when timeoutMs passed first.
bool ReadBoth(int out, int err, std::string* output, std::string* errors, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fds[2] = {out, err};
    std::string* sinks[2] = {output, errors};
    for (;;) {
        if (fds[0] < 0 && fds[1] < 0) return true;
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            const long waiting = Waiting(fds[i]);
            if (waiting < 0) {
                fds[i] = -1;  // end of this stream
                continue;
            }
            if (waiting == 0) continue;
            char buffer[4096];
            const int n = _read(fds[i], buffer,
                                unsigned(waiting < long(sizeof buffer) ? waiting : sizeof buffer));
            if (n > 0) {
                any = true;
                if (sinks[i] != nullptr) sinks[i]->append(buffer, std::size_t(n));
            } else {
                fds[i] = -1;
            }
        }
        if (!any) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

}  // namespace

bool ChildProcess::ReadToEnd(std::string* output, std::string* errors, int timeoutMs) {
    const bool ended = ReadBoth(m_stdout, m_stderr, output, errors, timeoutMs);
    UnixLineEnds(output);
    UnixLineEnds(errors);
    return ended;
}

bool ChildProcess::WriteInput(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const int n = _write(m_stdin, bytes.data() + done, unsigned(bytes.size() - done));
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void ChildProcess::CloseStdin() {
    if (m_stdin >= 0) _close(m_stdin);
    m_stdin = -1;
}

void ChildProcess::Terminate() { Signal(SIGTERM); }
void ChildProcess::Kill() { Signal(9); }

void ChildProcess::Signal(int signal) {
    if (m_pid <= 0) return;
    if (signal == SIGTERM || signal == SIGINT) {
        // Only a process group can be sent a console event; the child has
        // its own (CREATE_NEW_PROCESS_GROUP), in which Ctrl-C is off.
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, DWORD(m_pid));
    } else {
        ::TerminateProcess(m_process, 137);
    }
}

void ChildProcess::Reaped(int waitStatus) {
    m_pid = -1;
    m_reaped = true;
    m_status = waitStatus;
}

bool ChildProcess::Running() {
    if (m_pid <= 0) return false;
    if (::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) return true;
    DWORD code = 0;
    ::GetExitCodeProcess(m_process, &code);
    Reaped(code == 137 ? -1 : int(code));
    return false;
}

int ChildProcess::Wait() {
    if (m_pid <= 0) return m_status;
    ::WaitForSingleObject(m_process, INFINITE);
    Running();
    return m_status;
}

int ChildProcess::Stop(int graceMs) {
    if (m_pid <= 0) return m_status;
    Terminate();
    const auto until = Clock::now() + std::chrono::milliseconds(graceMs);
    while (Running()) {
        if (Clock::now() > until) {
            Kill();
            Wait();
            return m_status = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

}  // namespace zqm::test
