#pragma once
// File and folder operations standing in for the Windows ones the kit uses.
// Every path may be written the Windows way ("\" or "/" separators) and its
// existing components are found without regard to case (platform/Path.h).
// Failures return false (or an empty result) and leave errno set; see
// platform/SystemError.h for the Windows error number of an errno value.
//
// Differences from Windows, where they show: a file is read-only when it has
// no write permission bit; "hidden" means a name starting with "."; renaming
// never replaces an existing target (as MoveFile); deleting a read-only file
// works (Windows refuses it).
//
// Threads: no state; the file system is the only thing shared.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Time.h"

namespace zqm::platform {

struct FileAttributes {
    bool isFolder = false;
    bool readOnly = false;
    bool hidden = false;
    std::uint64_t size = 0;
};

// False when the path does not exist (or cannot be examined).
bool GetFileAttributes(const std::string& path, FileAttributes& out);
// True when the name exists, whatever it is; a symbolic link is not followed
// (a dangling link exists, so it can be replaced or deleted).
bool PathExists(const std::string& path);
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
// Sets or clears the read-only attribute (all write bits / the owner's).
bool SetReadOnly(const std::string& path, bool readOnly);

// Last-write time in local time, to the second (milliseconds are 0).
bool GetLastWriteTime(const std::string& path, LocalDateTime& out);
// Sets the last-write time from a local date and time; the access time and
// the attributes keep their values.
bool SetLastWriteTime(const std::string& path, const LocalDateTime& time);

// Renames or moves a file or folder; fails when the target exists.
bool RenamePath(const std::string& from, const std::string& to);
// Deletes a file (not a folder).
bool DeletePath(const std::string& path);
// Copies a file's content and last-write time; failIfExists keeps an existing
// target (then the call fails).
bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists);

// Writes text as the whole file, readable and writable by its owner only
// (an existing file is emptied and its permissions narrowed first; a
// symbolic link is not followed). For secrets such as access tokens.
bool WritePrivateFile(const std::string& path, const std::string& text);

// Creates one folder; its parent must exist. False when it already exists.
bool CreateFolder(const std::string& path);
// Deletes an empty folder.
bool RemoveFolder(const std::string& path);
// Creates every missing folder of the path, the last component included;
// true when the whole path is a folder afterwards.
bool CreateFolders(const std::string& path);
// Creates every missing folder before the last "\" or "/" of a file path
// (the file name is not created); failures are ignored.
void CreateFoldersOf(const std::string& filePath);

struct FolderEntry {
    std::string name;  // name as stored, without the folder
    bool isFolder = false;
    std::uint64_t size = 0;
    // What one status query of the entry tells (a link followed to what it
    // names); known is false when it could not be read (a dangling link).
    bool known = false;
    bool isFile = false;  // a regular file
    bool isLink = false;  // the name itself is a symbolic link
    LocalDateTime lastWrite{};
};

// Lists one folder (no sub-folders searched): every entry whose name matches
// the Windows wildcard pattern without regard to case ("*", "*.update").
// "." and ".." are not listed. The order is by name (byte order), so that
// callers see a stable order. One status query per entry. ok (when given) says whether the folder
// could be read.
std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern,
                                    bool* ok = nullptr);

bool CurrentDirectory(std::string& out);
bool SetCurrentDirectory(const std::string& path);

}  // namespace zqm::platform
