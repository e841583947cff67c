// Which kind of desktop session the program runs in. Where the dual-Ctrl DUMP
// falls back to reading the keys through X11, a Wayland session means X11 sees
// them only while one of its own windows has the focus.
#pragma once

#include <string>

namespace velmora {

struct DisplaySession {
    std::string kind;  // "wayland", "x11", another XDG_SESSION_TYPE value, or "unknown"
    bool wayland = false;
};

// Classifies a session from XDG_SESSION_TYPE and WAYLAND_DISPLAY (null or empty
// when unset). A Wayland display socket means Wayland, whatever the type says.
DisplaySession classify_display_session(const char* xdg_session_type, const char* wayland_display);

// Logs the session found (INFO).
void log_display_session(const char* xdg_session_type, const char* wayland_display);

// The same for the process's own environment.
void log_display_session_from_environment();

}  // namespace velmora
