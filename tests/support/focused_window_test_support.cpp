/*
 * Opens its own X connection, maps a small window and gives it the keyboard focus until the object
 * is destroyed.
 */
#include "support/focused_window_test_support.h"

#include <X11/Xlib.h>

namespace velmora::testing {

struct FocusedWindow::Connection {
    Display* display = nullptr;
    Window window = 0;
};

FocusedWindow::FocusedWindow() : connection_(std::make_unique<Connection>()) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        // The display stays null, which the destructor and has_focus() take as the sign that there
        // is no window.
        return;
    }
    connection_->display = display;
    connection_->window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
    XMapWindow(display, connection_->window);
    // X refuses the focus to a window that is not viewable, so the server must have handled the
    // map request first.
    XSync(display, False);
    XSetInputFocus(display, connection_->window, RevertToParent, CurrentTime);
    XSync(display, False);
}

FocusedWindow::~FocusedWindow() {
    if (connection_->display != nullptr) {
        XDestroyWindow(connection_->display, connection_->window);
        XCloseDisplay(connection_->display);
    }
}

bool FocusedWindow::has_focus() const {
    if (connection_->display == nullptr) {
        return false;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(connection_->display, &focus, &revert);
    return focus == connection_->window;
}

}  // namespace velmora::testing
