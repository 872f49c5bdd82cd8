#pragma once
// SharedLibrary: a library loaded at run time, standing in for LoadLibrary,
// GetProcAddress and FreeLibrary; ModuleFileOf stands in for
// GetModuleFileName of the module that holds a given address.
//
// Threads: one object is used by one thread at a time; different objects and
// ModuleFileOf may be used from any thread.
// Owns: the library handle it opened (released by Close or the destructor).
#include <string>

namespace zqm::platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads a library by file name (searched like the system loader does) or
    // by path, resolving all its symbols at once. False with LastError() set
    // when it cannot be loaded.
    bool Open(const char* name);
    // Address of an exported symbol, or nullptr (LastError() then says why).
    void* Symbol(const char* name);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    const std::string& LastError() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

// Full path of the loaded file (program or library) whose image contains the
// address, as it was loaded; empty when no loaded file contains it.
std::string ModuleFileOf(const void* address);

}  // namespace zqm::platform
