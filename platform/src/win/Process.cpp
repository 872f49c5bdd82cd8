#include "platform/Process.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "WideText.h"
#include "platform/Path.h"

// CreateProcess with a command line quoted so that the started program's
// CommandLineToArgvW gives back exactly the arguments asked for.
namespace zqm::platform {

namespace {

// Handles of waitable processes, until WaitProcess has seen them end.
std::mutex g_waitableLock;
std::unordered_map<int, HANDLE> g_waitable;

bool IsProgramFile(const std::string& path) {
    const DWORD a = ::GetFileAttributesW(WidePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HasFolder(const std::string& program) {
    for (char c : program) {
        if (IsPathSeparator(c) || c == ':') return true;
    }
    return false;
}

bool FindAsNamed(const std::string& program, std::string& path) {
    if (HasFolder(program)) {
        const std::string native = ToNativeSeparators(program);
        if (!IsProgramFile(native)) return false;
        path = native;
        return true;
    }
    std::vector<std::string> folders;
    const std::string self = ExecutablePath();
    if (!self.empty()) folders.emplace_back(FolderPart(self));
    folders.emplace_back(".");
    if (const char* envPath = std::getenv("PATH")) {
        std::string_view rest(envPath);
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            const std::string_view folder = rest.substr(0, semicolon);
            if (!folder.empty()) folders.emplace_back(folder);
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    for (const std::string& folder : folders) {
        const std::string candidate = JoinPath(folder, program);
        if (IsProgramFile(candidate)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return Utf8FromWide(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool FindProgram(const std::string& program, std::string& path) {
    if (program.empty()) return false;
    if (FindAsNamed(program, path)) return true;
    // A program named without its suffix, as the kit's Linux names are.
    if (!EndsWithNoCase(program, ".exe")) return FindAsNamed(program + ".exe", path);
    return false;
}

bool StartProcess(const std::vector<std::string>& args, const StartOptions& options, int* pid) {
    if (args.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string program;
    if (!FindProgram(args[0], program)) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // The program is found relative to our current directory; the child may
    // start in another one.
    std::wstring programPath = WidePath(program);
    {
        DWORD n = ::GetFullPathNameW(programPath.c_str(), 0, nullptr, nullptr);
        std::wstring full(n, L'\0');
        n = ::GetFullPathNameW(programPath.c_str(), n, full.data(), nullptr);
        if (n > 0 && n < full.size()) {
            full.resize(n);
            programPath = full;
        }
    }
    std::wstring line = WideFromUtf8(JoinCommandLine(args));
    const std::wstring folder =
        options.workingDirectory.empty() ? std::wstring() : WidePath(options.workingDirectory);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(programPath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    const int id = int(info.dwProcessId);
    if (pid != nullptr) *pid = id;
    if (options.waitable) {
        std::lock_guard<std::mutex> lock(g_waitableLock);
        g_waitable[id] = info.hProcess;
    } else {
        ::CloseHandle(info.hProcess);
    }
    return true;
}

bool WaitProcess(int pid, std::uint32_t timeoutMs, int* exitCode) {
    HANDLE process = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_waitableLock);
        const auto found = g_waitable.find(pid);
        if (found != g_waitable.end()) process = found->second;
    }
    bool own = false;
    if (process == nullptr) {
        process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
        if (process == nullptr) return false;
        own = true;
    }
    const bool ended = ::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
    if (ended) {
        DWORD code = 0;
        ::GetExitCodeProcess(process, &code);
        if (exitCode != nullptr) *exitCode = int(code);
        if (!own) {
            std::lock_guard<std::mutex> lock(g_waitableLock);
            g_waitable.erase(pid);
        }
        ::CloseHandle(process);
    } else if (own) {
        ::CloseHandle(process);
    }
    return ended;
}

}  // namespace zqm::platform
