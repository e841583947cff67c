/*
 * Connects to the default X display, builds one record per top-level window and closes the
 * connection again. The window ids come from the window manager's list or, failing that, from the
 * root window's children, and that choice decides how visibility is judged. Pid and title are then
 * read window by window through one property reader whose result frees Xlib's memory by itself. X
 * errors are ignored meanwhile, since windows can vanish between the listing and the reads.
 */
#include "platform/top_level_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace velmora::platform {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct XFreer {
    void operator()(void* data) const {
        if (data != nullptr) {
            XFree(data);
        }
    }
};
using XData = std::unique_ptr<unsigned char, XFreer>;

// One property of a window as raw items; `count` items of `format` bits.
XData get_property(Display* display, Window window, Atom property, Atom type,
                   unsigned long& count) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    count = 0;
    // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. A property of another type
    // than the one asked for still succeeds but with zero items, which is why callers test the
    // count as well as the pointer.
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actual_type,
                           &actual_format, &count, &after, &data) != Success ||
        actual_type == None) {
        XFree(data);
        count = 0;
        return XData(nullptr);
    }
    return XData(data);
}

// `managed` tells whether the list is the window manager's: every window in
// it is a real top-level window, shown on some workspace or minimised.
std::vector<Window> client_list(Display* display, Window root, bool& managed) {
    std::vector<Window> windows;
    unsigned long count = 0;
    const Atom list_atom = XInternAtom(display, "_NET_CLIENT_LIST", False);
    managed = false;
    if (XData data = get_property(display, root, list_atom, XA_WINDOW, count); data && count) {
        // Xlib delivers 32-bit property items as unsigned long, 8 bytes each on 64-bit Linux, so
        // they must not be read as std::uint32_t.
        const auto* items = reinterpret_cast<const unsigned long*>(data.get());
        windows.assign(items, items + count);
        managed = true;
        return windows;
    }
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int child_count = 0;
    // An absent or empty list leads here. The children can include windows that are not mapped, so
    // managed stays false and the caller checks each one.
    if (XQueryTree(display, root, &root_return, &parent, &children, &child_count) != 0) {
        windows.assign(children, children + child_count);
    }
    XFree(children);
    return windows;
}

std::uint32_t window_pid(Display* display, Window window) {
    unsigned long count = 0;
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    XData data = get_property(display, window, pid_atom, XA_CARDINAL, count);
    if (!data || count == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(*reinterpret_cast<const unsigned long*>(data.get()));
}

std::string window_title(Display* display, Window window) {
    unsigned long count = 0;
    const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (XData data = get_property(display, window, name_atom, utf8, count); data && count) {
        return std::string(reinterpret_cast<const char*>(data.get()), count);
    }
    XTextProperty text{};
    if (XGetWMName(display, window, &text) == 0 || text.value == nullptr) {
        return {};
    }
    std::string title;
    char** list = nullptr;
    int list_count = 0;
    // A positive result counts characters that could not be converted and still comes with a text;
    // only negative values are failures.
    if (Xutf8TextPropertyToTextList(display, &text, &list, &list_count) >= Success && list &&
        list_count > 0) {
        title = list[0];
    } else {
        title.assign(reinterpret_cast<const char*>(text.value), text.nitems);
    }
    if (list != nullptr) {
        XFreeStringList(list);
    }
    XFree(text.value);
    return title;
}

bool window_visible(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// A window that vanishes while it is read raises BadWindow; that only means
// it is no candidate, so the error is swallowed instead of ending the program.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

std::vector<TopLevelWindow> list_top_level_windows() {
    std::vector<TopLevelWindow> result;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return result;
    }
    // The handler is shared by the whole process, so the old one is kept and put back at the end.
    const auto previous = XSetErrorHandler(ignore_x_error);
    const Window root = DefaultRootWindow(display.get());
    bool managed = false;
    for (const Window window : client_list(display.get(), root, managed)) {
        TopLevelWindow item;
        item.visible = managed || window_visible(display.get(), window);
        item.pid = window_pid(display.get(), window);
        item.title = window_title(display.get(), window);
        result.push_back(std::move(item));
    }
    // Waits until the server has handled the requests sent so far, so a late error still meets the
    // ignoring handler and not the restored one.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return result;
}

}  // namespace velmora::platform
