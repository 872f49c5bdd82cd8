/*
 * Answers questions about files and folders and changes them by path. Paths go through ResolvePath
 * before they reach a system call, and failure comes back as false, mostly with errno describing
 * it. Queries through StatPath follow symbolic links, while PathExists and DeletePath look at the
 * link itself. Nothing is kept between calls, so an answer can be out of date by the time the
 * caller acts on it.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/Path.h"

namespace zqm::platform {

namespace {

bool StatPath(const std::string& path, struct stat& st) {
    return ::stat(ResolvePath(path).c_str(), &st) == 0;
}

bool ToLocal(const struct stat& st, LocalDateTime& out) {
    return LocalDateTimeFromUnix(st.st_mtim.tv_sec, out);
}

}  // namespace

bool GetFileAttributes(const std::string& path, FileAttributes& out) {
    const std::string resolved = ResolvePath(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return false;
    out.isFolder = S_ISDIR(st.st_mode);
    // Read-only means that nobody has a write bit: 0444 counts, 0464 does not.
    out.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    const std::string_view name = FileNamePart(resolved);
    // A leading dot hides a name, but "." and ".." are folder references and not hidden entries.
    out.hidden = !name.empty() && name[0] == '.' && name != "." && name != "..";
    out.size = out.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool PathExists(const std::string& path) {
    // The name itself: a symbolic link exists even when what it names does
    // not, as a Windows link does.
    struct stat st {};
    return ::lstat(ResolvePath(path).c_str(), &st) == 0;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool SetReadOnly(const std::string& path, bool readOnly) {
    const std::string resolved = ResolvePath(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if (readOnly) {
        // Setting takes the write bit from owner, group and others, but clearing gives it back to
        // the owner alone, so 0664 becomes 0444 and then 0644.
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    return ::chmod(resolved.c_str(), mode) == 0;
}

bool GetLastWriteTime(const std::string& path, LocalDateTime& out) {
    struct stat st {};
    return StatPath(path, st) && ToLocal(st, out);
}

bool SetLastWriteTime(const std::string& path, const LocalDateTime& time) {
    std::tm tmv{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    tmv.tm_year = time.year - 1900;
    tmv.tm_mon = time.month - 1;
    tmv.tm_mday = time.day;
    tmv.tm_hour = time.hour;
    tmv.tm_min = time.minute;
    tmv.tm_sec = time.second;
    tmv.tm_isdst = -1;  // let the time zone rules decide, as local time does
    const time_t seconds = std::mktime(&tmv);
    if (seconds == static_cast<time_t>(-1) &&
        time.year != 1969) {  // -1 is also 1969-12-31 23:59:59 UTC
        errno = EINVAL;
        return false;
    }
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time keeps its value
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, ResolvePath(path).c_str(), times, 0) == 0;
}

bool RenamePath(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename.
    // A separate check beforehand would leave a gap in which another process could create the
    // target and lose it.
    return ::renameat2(AT_FDCWD, ResolvePath(from).c_str(), AT_FDCWD, ResolvePath(to).c_str(),
                       RENAME_NOREPLACE) == 0;
}

bool DeletePath(const std::string& path) {
    const std::string resolved = ResolvePath(path);
    struct stat st {};
    // lstat judges the name itself, so a link to a folder is removed as a link while a real folder
    // is refused with EISDIR.
    if (::lstat(resolved.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return ::unlink(resolved.c_str()) == 0;
}

bool WritePrivateFile(const std::string& path, const std::string& text) {
    // O_NOFOLLOW fails the open when the last part of the path is a symbolic link, so the text
    // cannot land in whatever file the link names.
    const int fd = ::open(ResolvePath(path).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The mode given to open counts only for a newly created file. An existing one keeps its wider
    // bits until this call, so it must come before the first write.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    // write may take only part of the text, so the loop resumes at done. Empty text skips the loop
    // and leaves an empty file.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    const int saved = errno;
    if (::close(fd) != 0) ok = false;
    if (!ok) errno = saved;
    return ok;
}

bool CopyFileTo(const std::string& from, const std::string& to, bool failIfExists) {
    const std::string source = ResolvePath(from);
    const std::string target = ResolvePath(to);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        if (errno == 0) errno = EISDIR;
        return false;
    }
    // With failIfExists, O_EXCL tests for the target and creates it in one step. Without it, an
    // existing target is emptied and keeps its own permission bits, since the mode passed below
    // applies only on creation.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
    const int out = ::open(target.c_str(), flags, st.st_mode & 0777);
    if (out < 0) {
        // close may overwrite errno, so the reason the open failed is put aside first.
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // One read can need several writes: if 65536 bytes were read and 40000 written, the next
        // round writes the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    const int saved = errno;
    if (ok) {
        // The source's times are applied after the last write, because each write would set the
        // modification time anew.
        timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    if (::close(out) != 0) ok = false;
    ::close(in);
    errno = saved;
    return ok;
}

bool CreateFolder(const std::string& path) { return ::mkdir(ResolvePath(path).c_str(), 0777) == 0; }

bool RemoveFolder(const std::string& path) { return ::rmdir(ResolvePath(path).c_str()) == 0; }

bool CreateFolders(const std::string& path) {
    const std::string resolved = ResolvePath(path);
    // Starting at 1 skips a leading separator, which would give an empty name. For "/a/b/c" the
    // loop makes "/a" and "/a/b", and the call after it makes the whole path.
    for (std::size_t i = 1; i < resolved.size(); ++i) {
        if (resolved[i] != kPathSeparator) continue;
        ::mkdir(resolved.substr(0, i).c_str(), 0777);  // existing folders are fine
    }
    ::mkdir(resolved.c_str(), 0777);
    struct stat st {};
    // The mkdir results are ignored, so this check alone decides: a folder that already existed is
    // success, a plain file of that name is not.
    return ::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateFoldersOf(const std::string& filePath) {
    const std::string_view folder = FolderPart(filePath);
    if (!folder.empty()) CreateFolders(std::string(folder));
}

std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& pattern,
                                    bool* ok) {
    std::vector<FolderEntry> entries;
    const std::string resolved = ResolvePath(folder.empty() ? std::string(".") : folder);
    DIR* dir = ::opendir(resolved.c_str());
    // Lets the caller tell an empty or unmatched folder from one that could not be opened, since
    // both return an empty list.
    if (ok != nullptr) *ok = dir != nullptr;
    if (dir == nullptr) return entries;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (!WildcardMatch(pattern, name)) continue;
        FolderEntry e;
        e.name = std::string(name);
        struct stat st {};
        // The entry's type comes with the name; only a file system that
        // does not give it needs a look at the link itself.
        if (entry->d_type == DT_LNK) {
            e.isLink = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            e.isLink = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(st.st_mode);
        }
        // This look follows links, so a link to a folder has both isLink and isFolder set. For a
        // dangling link it fails, and the entry is still listed by name.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
            e.isFolder = S_ISDIR(st.st_mode);
            e.isFile = S_ISREG(st.st_mode);
            e.size = e.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
            e.known = ToLocal(st, e.lastWrite);
        }
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    // readdir promises no order. Names compare byte by byte, so "Z" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

bool CurrentDirectory(std::string& out) {
    char buffer[4096];
    // Fails with ERANGE when the path and its terminator do not fit the buffer.
    if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
    out = buffer;
    return true;
}

bool SetCurrentDirectory(const std::string& path) {
    return ::chdir(ResolvePath(path).c_str()) == 0;
}

}  // namespace zqm::platform
