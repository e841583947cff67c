// Key state from the X server's keymap (XQueryKeymap), which covers every window
// on the display. libX11 is loaded at run time, so a program without a display
// still starts; the source then reports itself unavailable.
#pragma once

#include <memory>
#include <string>

#include "platform/key_state_source.h"

namespace velmora::platform {

// Opens a display connection of the source's own: `display_name`, or $DISPLAY when
// empty. Throws KeyStateUnavailable when libX11, the display or a Ctrl key is missing.
std::shared_ptr<KeyStateSource> open_x11_key_state_source(const std::string& display_name = {});

}  // namespace velmora::platform
