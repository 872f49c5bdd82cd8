#pragma once
// Whether a window can be shown: Qt aborts with several lines of its own
// when its platform finds no display, so a window program asks first and
// says so in one line of its own.
//
// Threads: main thread, before the application object is built.
#include <string>

namespace zqm {

// True when the Qt platform the environment selects has what it needs: a
// platform that draws without a display (QT_QPA_PLATFORM=offscreen,
// minimal, vnc, ...), DISPLAY for X11, WAYLAND_DISPLAY for Wayland.
// Otherwise false with *missing naming what is not set.
bool DisplayAvailable(std::string* missing);

// DisplayAvailable, or the one line "PROGRAM: no display to show the
// window on (MISSING); ALTERNATIVE" on standard error and false.
bool CheckDisplay(const char* program, const char* alternative);

}  // namespace zqm
