#pragma once
// Path text helpers standing in for the Windows path rules.
//
// Paths come from configuration files and from the wire written the Windows
// way ("bin\zq_game.exe", ".\Config\ZQM_Service.ini"); both "\" and "/" are
// accepted as separators there. Paths that the kit builds with "\" ("%s\%s")
// are built here with the platform separator. The Windows file system does
// not tell case apart, so an existing component that is not found with the
// exact case is looked up without regard to case ("Bin" finds "bin").
//
// Threads: pure functions, or read-only looks at the file system; a
// FolderNameScope holds for the thread that made it.
#include <string>
#include <string_view>

namespace zqm::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

bool IsPathSeparator(char c);

// Every "\" and "/" becomes the platform separator.
std::string ToNativeSeparators(std::string_view path);

// "%s\%s" of base and relative, built with the platform separator; both parts
// are taken as they stand (no separator is removed or added besides the one
// between them).
std::string JoinPath(std::string_view base, std::string_view relative);

// The path with native separators in which every existing component is
// spelled as it is on disk: a component missing with the exact case is
// looked up in its folder without regard to case (ASCII letters). From the
// first component that cannot be found at all, the rest stays as given, so
// the result also names a file or folder about to be created.
//
// Only the last component is looked up by name: the folder before it is
// resolved first (one status query when it exists as given), and the folder
// is read only when the exact-case name is missing.
std::string ResolvePath(std::string_view path);

// The names of one folder that a caller already holds (read once, kept up to
// date with what it creates and removes), for ResolvePath to ask in place of
// reading the folder.
class FolderNameIndex {
public:
    // The folder, with native separators and spelled as ResolvePath would.
    virtual const std::string& IndexedFolder() const = 0;
    // The name as on disk when the folder holds it in any case.
    virtual bool FindNoCase(std::string_view name, std::string& onDisk) const = 0;

protected:
    ~FolderNameIndex() = default;
};

// While one lives, ResolvePath on this thread answers a path whose folder is
// exactly the index's folder from the index alone, with no look at the file
// system: the name as the index spells it, or as given when the index has
// none. Scopes nest; the innermost one counts.
class FolderNameScope {
public:
    explicit FolderNameScope(const FolderNameIndex& index);
    ~FolderNameScope();
    FolderNameScope(const FolderNameScope&) = delete;
    FolderNameScope& operator=(const FolderNameScope&) = delete;

private:
    const FolderNameIndex* m_previous;
};

// The last component (after the last "\" or "/"), and everything before it
// without the separator ("" when there is none).
std::string_view FileNamePart(std::string_view path);
std::string_view FolderPart(std::string_view path);

// ASCII comparisons without regard to case, as Windows compares file names.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

// Windows wildcard match of a file name: "*" any run of characters, "?" any
// one character; without regard to case. "*.*" also matches names without a
// dot, as on Windows.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace zqm::platform
