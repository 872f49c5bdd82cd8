#include "platform/Files.h"

#include <windows.h>

#include <algorithm>

// windows.h names two of the kit's calls as macros of its own.
#undef GetFileAttributes
#undef SetCurrentDirectory

#include "WideText.h"
#include "platform/Path.h"

// The Win32 file calls on wide paths. Read-only and hidden are the file's
// own attributes here; names are found without regard to case by the file
// system itself.
namespace zqm::platform {

namespace {

bool AttributeData(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// A local date and time as a file time (UTC), by the time zone rules of
// that date.
bool FileTimeFromLocal(const LocalDateTime& time, FILETIME& out) {
    SYSTEMTIME local{};
    local.wYear = WORD(time.year);
    local.wMonth = WORD(time.month);
    local.wDay = WORD(time.day);
    local.wHour = WORD(time.hour);
    local.wMinute = WORD(time.minute);
    local.wSecond = WORD(time.second);
    SYSTEMTIME utc{};
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return false;
    return ::SystemTimeToFileTime(&utc, &out) != 0;
}

// A file time (UTC) as the local date and time it was, by the time zone
// rules of that date.
bool LocalFromFileTime(const FILETIME& time, LocalDateTime& out) {
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!::FileTimeToSystemTime(&time, &utc)) return false;
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
    out = LocalDateTime{local.wYear,   local.wMonth,  local.wDay, local.wHour,
                        local.wMinute, local.wSecond, 0};
    return true;
}

// What a listed entry is: the search's own data, or for a symbolic link
// the data of what it names (not known when that is missing).
void DescribeEntry(const std::string& folder, const WIN32_FIND_DATAW& found, FolderEntry& e) {
    e.isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
               found.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
    DWORD attributes = found.dwFileAttributes;
    FILETIME written = found.ftLastWriteTime;
    std::uint64_t size = (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    if (e.isLink) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!AttributeData(JoinPath(folder, e.name), data)) return;
        attributes = data.dwFileAttributes;
        written = data.ftLastWriteTime;
        size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    e.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.isFile = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    e.size = e.isFolder ? 0 : size;
    e.known = LocalFromFileTime(written, e.lastWrite);
}

}  // namespace

bool GetFileAttributes(const std::string& path, FileAttributes& out) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!AttributeData(path, data)) return false;
    out.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    out.hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    out.size = out.isFolder ? 0 : (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool PathExists(const std::string& path) {
    return ::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFile(const std::string& path) {
    const DWORD a = ::GetFileAttributesW(WidePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES &&
           (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsFolder(const std::string& path) {
    const DWORD a = ::GetFileAttributesW(WidePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    const std::wstring wide = WidePath(path);
    const DWORD a = ::GetFileAttributesW(wide.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    DWORD wanted = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileAttributesW(wide.c_str(), wanted) != 0;
}

bool GetLastWriteTime(const std::string& path, LocalDateTime& out) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!AttributeData(path, data)) return false;
    return LocalFromFileTime(data.ftLastWriteTime, out);
}

bool SetLastWriteTime(const std::string& path, const LocalDateTime& time) {
    FILETIME when{};
    if (!FileTimeFromLocal(time, when)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // FILE_WRITE_ATTRIBUTES is enough to set the time, also of a read-only
    // file; FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
    const HANDLE handle =
        ::CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::SetFileTime(handle, nullptr, nullptr, &when) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ::SetLastError(error);
    return ok;
}

bool RenamePath(const std::string& from, const std::string& to) {
    return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0) != 0;
}

bool DeletePath(const std::string& path) { return ::DeleteFileW(WidePath(path).c_str()) != 0; }

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
    return ::CopyFileW(WidePath(from).c_str(), WidePath(to).c_str(), failIfExists ? TRUE : FALSE) !=
           0;
}

bool CreateFolder(const std::string& path) {
    return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

bool RemoveFolder(const std::string& path) {
    return ::RemoveDirectoryW(WidePath(path).c_str()) != 0;
}

bool CreateFolders(const std::string& path) {
    const std::string native = ToNativeSeparators(path);
    for (std::size_t i = 1; i < native.size(); ++i) {
        if (native[i] != kPathSeparator || native[i - 1] == ':') continue;
        ::CreateDirectoryW(WidePath(native.substr(0, i)).c_str(),
                           nullptr);  // existing ones are fine
    }
    ::CreateDirectoryW(WidePath(native).c_str(), nullptr);
    return IsFolder(native);
}

void CreateFoldersOf(const std::string& filePath) {
    const std::string_view folder = FolderPart(filePath);
    if (!folder.empty()) CreateFolders(std::string(folder));
}

std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern,
                                    bool* ok) {
    std::vector<FolderEntry> entries;
    const std::string base = folder.empty() ? std::string(".") : folder;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(WidePath(JoinPath(base, "*")).c_str(), FindExInfoBasic,
                                             &found, FindExSearchNameMatch, nullptr, 0);
    if (ok != nullptr) *ok = search != INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if (name == "." || name == "..") continue;
        if (!WildcardMatch(pattern, name)) continue;
        FolderEntry e;
        e.name = name;
        DescribeEntry(base, found, e);
        entries.push_back(std::move(e));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

bool CurrentDirectory(std::string& out) {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return false;
    std::wstring buffer(n, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(n, buffer.data());
    if (got == 0 || got >= n) return false;
    buffer.resize(got);
    out = Utf8FromWide(buffer);
    return true;
}

bool SetCurrentDirectory(const std::string& path) {
    return ::SetCurrentDirectoryW(WidePath(path).c_str()) != 0;
}

}  // namespace zqm::platform
