// Which kind of desktop session the program runs in. The dual-Ctrl DUMP reads
// the keys through X11; under Wayland X11 sees them only while one of its own
// windows has the focus, so the operator is warned in the log at start-up.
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

// Logs the session found (INFO) and, under Wayland, a WARNING that the global
// DUMP works only while an X11 window has the focus.
void log_display_session(const char* xdg_session_type, const char* wayland_display);

// The same for the process's own environment.
void log_display_session_from_environment();

}  // namespace velmora
