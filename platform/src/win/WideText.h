#pragma once
// The kit's texts are UTF-8; the Win32 calls take UTF-16. These convert
// between the two for the platform layer's Windows implementation, and keep
// the last error the way the rest of the layer reports it.
//
// Threads: pure functions.
#include <string>
#include <string_view>

namespace zqm::platform {

// UTF-8 text; text that is no valid UTF-8 is taken in the system's ANSI code
// page (CP949 on a Korean Windows), as the kit's configuration files and
// packages hold names in it.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// A path for the wide file calls: separators made "\", and the "\\?\" prefix
// on an absolute path longer than MAX_PATH allows.
std::wstring WidePath(std::string_view path);

}  // namespace zqm::platform
