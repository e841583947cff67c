/*
 * Works out the session kind from two environment values and logs it next to the raw values, so a
 * surprising verdict can be traced in the log.
 */
#include "support/display_session.h"

#include <cstdlib>

#include "support/app_logging.h"

namespace velmora {
namespace {

bool is_set(const char* value) {
    // An empty variable counts as unset, like the null that std::getenv gives for a missing one.
    return value != nullptr && value[0] != '\0';
}

std::string or_unset(const char* value) {
    return is_set(value) ? value : "(unset)";
}

}  // namespace

DisplaySession classify_display_session(const char* xdg_session_type, const char* wayland_display) {
    const std::string type = is_set(xdg_session_type) ? xdg_session_type : "";
    // Type "x11" with WAYLAND_DISPLAY "wayland-0" still gives "wayland"; type "tty" without a
    // display keeps "tty".
    if (type == "wayland" || is_set(wayland_display)) {
        return {.kind = "wayland", .wayland = true};
    }
    return {.kind = type.empty() ? "unknown" : type, .wayland = false};
}

void log_display_session(const char* xdg_session_type, const char* wayland_display) {
    const DisplaySession session = classify_display_session(xdg_session_type, wayland_display);
    app_log().info("Display session: %s (XDG_SESSION_TYPE=%s, WAYLAND_DISPLAY=%s)", session.kind,
                   or_unset(xdg_session_type), or_unset(wayland_display));
}

void log_display_session_from_environment() {
    log_display_session(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
}

}  // namespace velmora
