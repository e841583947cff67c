// The top-level windows of the X display, as the list of candidate source
// applications needs them: owning process, title and whether it is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::platform {

struct TopLevelWindow {
    std::uint32_t pid = 0;  // 0 when the window does not say
    std::string title;      // UTF-8
    // Shown somewhere: managed by the window manager (on any workspace, also
    // minimised), or mapped where no window manager runs.
    bool visible = false;
};

// The window manager's client list (_NET_CLIENT_LIST), else the root window's
// children, in that order. Empty without an X display; never fails.
std::vector<TopLevelWindow> list_top_level_windows();

}  // namespace velmora::platform
