#include "platform/Path.h"

// The Windows file system finds names without regard to case by itself, so
// a path needs only its separators made native.
namespace zqm::platform {

std::string ResolvePath(std::string_view path) { return ToNativeSeparators(path); }

}  // namespace zqm::platform
