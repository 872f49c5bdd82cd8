#include "platform/Path.h"

// The Windows file system finds names without regard to case by itself, so
// a path needs only its separators made native, and a folder's name index
// has nothing to add.
namespace zqm::platform {

std::string ResolvePath(std::string_view path) { return ToNativeSeparators(path); }

FolderNameScope::FolderNameScope(const FolderNameIndex&) : m_previous(nullptr) {}

FolderNameScope::~FolderNameScope() = default;

}  // namespace zqm::platform
