/*
 * Checks how the values of XDG_SESSION_TYPE and WAYLAND_DISPLAY are turned into a session kind,
 * and the one log line that reports them. The values are passed in as arguments, so the tests do
 * not depend on the desktop they run under. The first test covers the classification, the second
 * the exact wording of the log.
 */
#include "support/display_session.h"

#include <gtest/gtest.h>

#include "support/log_capture_test_support.h"

namespace velmora {
namespace {

using testing::LogCapture;

// A null pointer stands for a variable that is not set. An empty string must give the same result.
struct SessionCase {
    const char* xdg_session_type;
    const char* wayland_display;
    const char* kind;
    bool wayland;
};

TEST(DisplaySession, AWaylandSocketOrTypeMeansWayland) {
    const SessionCase cases[] = {
        {"wayland", "wayland-0", "wayland", true},
        {"wayland", nullptr, "wayland", true},
        // XWayland clients started from a Wayland desktop may carry an x11 type.
        {"x11", "wayland-0", "wayland", true},
        {nullptr, "wayland-1", "wayland", true},
        {"x11", nullptr, "x11", false},
        {"x11", "", "x11", false},
        {"tty", nullptr, "tty", false},
        {nullptr, nullptr, "unknown", false},
        {"", "", "unknown", false},
    };
    for (const SessionCase& c : cases) {
        // A std::string must not be built from a null pointer, so the trace puts in the word
        // "null".
        SCOPED_TRACE(std::string(c.xdg_session_type ? c.xdg_session_type : "null") + " / " +
                     (c.wayland_display ? c.wayland_display : "null"));
        const DisplaySession session =
            classify_display_session(c.xdg_session_type, c.wayland_display);
        EXPECT_EQ(session.kind, c.kind);
        EXPECT_EQ(session.wayland, c.wayland);
    }
}

// Whether X11's limits matter depends on the key source in use, which says so itself.
TEST(DisplaySession, OnlyTheSessionIsLogged) {
    const std::pair<const char*, const char*> cases[] = {
        {"wayland",
         "Display session: wayland (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY=wayland-0)"},
        {"x11", "Display session: x11 (XDG_SESSION_TYPE=x11, WAYLAND_DISPLAY=(unset))"},
    };
    for (const auto& [type, line] : cases) {
        // A new capture for each case, so that messages() holds this case's line alone.
        LogCapture log;
        log_display_session(type, std::string(type) == "wayland" ? "wayland-0" : nullptr);
        EXPECT_EQ(log.messages(), std::vector<std::string>{line});
    }
}

}  // namespace
}  // namespace velmora
