/*
 * Prints each line and flushes it immediately; a null stream discards it.
 */
#include "patcher/log/PatchLogPane.h"

namespace zqm {

void StdoutLogPane::AppendLine(const char* text) {
    if (m_out == nullptr) return;
    std::fputs(text, m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

}  // namespace zqm
