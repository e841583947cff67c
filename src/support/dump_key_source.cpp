/*
 * Opens the key source for the global dump hotkey: the input devices first, X11 when they are
 * unavailable. The choice is logged, for X11 with the reason the first attempt failed, and if both
 * are unavailable the caller gets one exception naming both failures.
 */
#include "support/dump_key_source.h"

#include <cstdlib>

#include "platform/evdev_key_state_source.h"
#include "platform/x11_key_state_source.h"
#include "support/app_logging.h"

namespace velmora {

std::shared_ptr<platform::KeyStateSource> open_dump_key_source(const DumpKeyOpeners& openers) {
    std::string input_devices_failure;
    try {
        // Only KeyStateUnavailable leads on to X11; another exception passes to the caller, and a
        // returned source is not checked for null.
        auto source = openers.input_devices();
        app_log().info("Global dump hotkey reads the keys from the input devices");
        return source;
    } catch (const platform::KeyStateUnavailable& failure) {
        input_devices_failure = failure.what();
    }
    std::shared_ptr<platform::KeyStateSource> source;
    try {
        source = openers.x11();
    } catch (const platform::KeyStateUnavailable& failure) {
        throw platform::KeyStateUnavailable(input_devices_failure + "; X11: " + failure.what());
    }
    // The X11 source is returned in both cases; only the log level and text differ.
    if (openers.session.wayland) {
        app_log().warning(
            "Global dump hotkey reads the keys through X11, which sees them only while an X11 "
            "window has the focus, not over native Wayland windows: %s",
            input_devices_failure);
    } else {
        app_log().info("Global dump hotkey reads the keys through X11 (%s)", input_devices_failure);
    }
    return source;
}

std::shared_ptr<platform::KeyStateSource> open_dump_key_source() {
    return open_dump_key_source({
        .input_devices = [] { return platform::open_evdev_key_state_source(); },
        .x11 = [] { return platform::open_x11_key_state_source(); },
        .session = classify_display_session(std::getenv("XDG_SESSION_TYPE"),
                                            std::getenv("WAYLAND_DISPLAY")),
    });
}

}  // namespace velmora
