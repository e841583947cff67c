/*
 * Answers whether a Ctrl key is held by asking the X server for the state of its whole keyboard.
 * Opening a source loads libX11 on first use, connects to the display and turns both Ctrl keysyms
 * into keycodes; each later query fetches a fresh keymap and tests one bit. The table of library
 * functions is shared by the whole process, while each source owns its connection. A missing
 * library, display or key is thrown as KeyStateUnavailable with the cause.
 */
#include "platform/x11_key_state_source.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <string>

namespace velmora::platform {
namespace {

// The few libX11 functions the source needs, looked up once. The library stays
// loaded until the process exits: the toolkit shares the same copy, and unloading it
// under a toolkit that still draws would pull its code away.
struct X11Api {
    Display* (*open_display)(const char*) = nullptr;
    int (*close_display)(Display*) = nullptr;
    int (*query_keymap)(Display*, char[32]) = nullptr;
    KeyCode (*keysym_to_keycode)(Display*, KeySym) = nullptr;
    std::string failure;  // why the library cannot be used; empty when it can
};

// Records the first function that is missing.
template <typename Function>
void look_up(void* library, const char* name, Function& function, std::string& failure) {
    // The type comes from the field passed in and the cast checks nothing, so each field must
    // match the libX11 signature exactly.
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (function == nullptr && failure.empty()) {
        failure = std::string("libX11 has no ") + name;
    }
}

X11Api load_x11() {
    X11Api api;
    void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* detail = ::dlerror();
        api.failure = std::string("libX11 could not be loaded: ") + (detail ? detail : "unknown");
        return api;
    }
    look_up(library, "XOpenDisplay", api.open_display, api.failure);
    look_up(library, "XCloseDisplay", api.close_display, api.failure);
    look_up(library, "XQueryKeymap", api.query_keymap, api.failure);
    look_up(library, "XKeysymToKeycode", api.keysym_to_keycode, api.failure);
    return api;
}

const X11Api& x11_api() {
    // Initialised once even when several threads arrive together. A failed load is kept too, so
    // later calls report the same cause without trying again.
    static const X11Api api = load_x11();
    return api;
}

struct DisplayCloser {
    // Runs only for a display that was opened, which requires a complete function table, so the
    // pointer is set.
    void operator()(Display* display) const { x11_api().close_display(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

class X11KeyStateSource : public KeyStateSource {
  public:
    X11KeyStateSource(DisplayHandle display, KeyCode left_ctrl, KeyCode right_ctrl)
        : display_(std::move(display)), left_ctrl_(left_ctrl), right_ctrl_(right_ctrl) {}

    std::uint16_t async_key_state(int virtual_key) override {
        const KeyCode keycode = keycode_of(virtual_key);
        std::array<char, 32> keymap{};
        x11_api().query_keymap(display_.get(), keymap.data());
        // The keymap holds 256 bits, one per keycode, lowest bit first. Keycode 37 is byte 37 / 8
        // = 4, bit 37 % 8 = 5.
        const auto byte = static_cast<unsigned char>(keymap[keycode / 8]);
        return (byte >> (keycode % 8)) & 1U ? KEY_DOWN_MASK : 0;
    }

  private:
    KeyCode keycode_of(int virtual_key) const {
        switch (virtual_key) {
            case VK_LCONTROL:
                return left_ctrl_;
            case VK_RCONTROL:
                return right_ctrl_;
            default:
                throw KeyStateUnavailable("no X11 key for virtual-key code " +
                                          std::to_string(virtual_key));
        }
    }

    DisplayHandle display_;
    KeyCode left_ctrl_;
    KeyCode right_ctrl_;
};

KeyCode require_keycode(Display* display, KeySym keysym, const char* key_name) {
    const KeyCode keycode = x11_api().keysym_to_keycode(display, keysym);
    // Xlib returns 0 when no key carries the keysym. Let through, it would make every query test a
    // bit that belongs to no key.
    if (keycode == 0) {
        throw KeyStateUnavailable(std::string("the X keyboard map has no ") + key_name + " key");
    }
    return keycode;
}

}  // namespace

std::shared_ptr<KeyStateSource> open_x11_key_state_source(const std::string& display_name) {
    std::string name = display_name;
    if (name.empty()) {
        const char* from_environment = std::getenv("DISPLAY");
        if (from_environment == nullptr || from_environment[0] == '\0') {
            throw KeyStateUnavailable("no X display (DISPLAY is not set)");
        }
        name = from_environment;
    }
    const X11Api& api = x11_api();
    // Must come before the first call through the table, whose pointers may be null after a failed
    // load.
    if (!api.failure.empty()) {
        throw KeyStateUnavailable(api.failure);
    }
    DisplayHandle display(api.open_display(name.c_str()));
    if (!display) {
        throw KeyStateUnavailable("cannot open X display '" + name + "'");
    }
    // If either key is missing, the exception closes the connection on its way out, through the
    // handle.
    const KeyCode left = require_keycode(display.get(), XK_Control_L, "Left Ctrl (Control_L)");
    const KeyCode right = require_keycode(display.get(), XK_Control_R, "Right Ctrl (Control_R)");
    return std::make_shared<X11KeyStateSource>(std::move(display), left, right);
}

}  // namespace velmora::platform
