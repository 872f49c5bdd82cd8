#pragma once
// PatchLogPane: where the patcher window shows its log lines. The window
// implements it; until one is attached the patch log writes nothing at all
// (the window does not exist yet), apart from counting errors.
//
// Threads: called from the patcher's one thread only.
// Owns: nothing.
#include <cstdio>

namespace zqm {

class PatchLogPane {
public:
    virtual ~PatchLogPane() = default;
    // Appends one line (the message without its line end) to the pane.
    virtual void AppendLine(const char* text) = 0;
};

// The pane of a run without a window: prints every line to a stream
// (standard output unless told otherwise), flushed per line.
// Owns: nothing; the stream stays the caller's.
class StdoutLogPane final : public PatchLogPane {
public:
    explicit StdoutLogPane(std::FILE* out = stdout) : m_out(out) {}
    void AppendLine(const char* text) override;

private:
    std::FILE* m_out;
};

}  // namespace zqm
