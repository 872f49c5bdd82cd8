/*
 * Judges from environment variables alone, without contacting a display server; a platform named
 * in QT_QPA_PLATFORM decides first, and the display variables decide alone only when it is empty.
 */
#include "ui/DisplayCheck.h"

#include <cstdio>
#include <cstdlib>

namespace zqm {

namespace {

std::string Variable(const char* name) {
    // Unset and empty variables both come back as "", so callers treat them alike.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A prefix test, so "wayland-egl" counts as wayland too.
bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

}  // namespace

bool DisplayAvailable(std::string* missing) {
    const std::string platform = Variable("QT_QPA_PLATFORM");
    const bool x11 = !Variable("DISPLAY").empty();
    const bool wayland = !Variable("WAYLAND_DISPLAY").empty();
    if (StartsWith(platform, "xcb")) {
        // Written before the outcome is known, so *missing means something only when the result is
        // false.
        if (missing != nullptr) *missing = "QT_QPA_PLATFORM=xcb and DISPLAY is not set";
        return x11;
    }
    if (StartsWith(platform, "wayland")) {
        if (missing != nullptr) *missing = "QT_QPA_PLATFORM=wayland and WAYLAND_DISPLAY is not set";
        return wayland;
    }
    if (!platform.empty()) return true;  // offscreen, minimal, vnc, eglfs...
    if (missing != nullptr) *missing = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    // With no platform named, either display variable is enough.
    return x11 || wayland;
}

bool CheckDisplay(const char* program, const char* alternative) {
    std::string missing;
    if (DisplayAvailable(&missing)) return true;
    std::fprintf(stderr, "%s: no display to show the window on (%s); %s\n", program,
                 missing.c_str(), alternative);
    return false;
}

}  // namespace zqm
