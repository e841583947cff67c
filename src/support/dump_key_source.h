// Where the dual-Ctrl DUMP reads its two keys: the kernel's input devices when
// the user may read them (they see the keys over every window, Wayland ones
// included), else the X server. The log says which, and how to grant access to
// the input devices when they were refused.
#pragma once

#include <functional>
#include <memory>

#include "platform/key_state_source.h"
#include "support/display_session.h"

namespace velmora {

struct DumpKeyOpeners {
    using Opener = std::function<std::shared_ptr<platform::KeyStateSource>()>;
    Opener input_devices;  // throws KeyStateUnavailable with the reason
    Opener x11;            // the same
    DisplaySession session;
};

// Opens the first source that works and logs it. Throws KeyStateUnavailable with
// both reasons when neither does.
std::shared_ptr<platform::KeyStateSource> open_dump_key_source(const DumpKeyOpeners& openers);

// The same on this machine: /dev/input, $DISPLAY and the session's environment.
std::shared_ptr<platform::KeyStateSource> open_dump_key_source();

}  // namespace velmora
