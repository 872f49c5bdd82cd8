#pragma once
// Text that came from a peer (console answers, listing names, service names)
// as it may reach the operator's terminal: control characters are shown as
// escapes, so an answer cannot move the cursor, clear the screen, retitle
// the window or overwrite a line. CR, tab and line feed become "\r", "\t"
// and "\n", every other C0 control and DEL "\xHH"; a multi-line text may keep
// its line feeds. Other bytes pass unchanged (names may be in any code page).
// Threads: any. Owns nothing.
#include <string>
#include <string_view>

namespace zqm {

enum class LineFeeds { Escape, Keep };

std::string TerminalText(std::string_view text, LineFeeds lineFeeds = LineFeeds::Escape);

}  // namespace zqm
