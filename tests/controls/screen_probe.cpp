#include "controls/screen_probe.h"

#include <dlfcn.h>

#include <memory>

#include "controls/wx_test_app.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmora::testing {

namespace {

// wxScreenDC cannot serve here: under GTK 3 it keeps returning the first
// picture it took of the screen. Xlib's XGetImage reads the server's frame
// buffer afresh each time, as a screenshot tool does.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

int mask_shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

unsigned char channel(unsigned long pixel, unsigned long mask) {
    return static_cast<unsigned char>((pixel & mask) >> mask_shift(mask));
}

wxImage capture_screen(const wxRect& area) {
    wxImage picture(area.width, area.height);
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return picture;
    }
    const std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(
        display.get(), DefaultRootWindow(display.get()), area.x, area.y,
        static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes, ZPixmap));
    if (!image) {
        return picture;
    }
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            picture.SetRGB(x, y, channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                           channel(pixel, image->blue_mask));
        }
    }
    return picture;
}

}  // namespace

wxImage capture_client_area(const wxWindow& window) {
    return capture_screen(wxRect(window.ClientToScreen(wxPoint(0, 0)), window.GetClientSize()));
}

wxColour screen_pixel(const wxWindow& window, const wxPoint& at) {
    const wxImage image = capture_screen(wxRect(window.ClientToScreen(at), wxSize(1, 1)));
    return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

wxColour wait_for_screen_pixel(const wxWindow& window, const wxPoint& at, const wxColour& expected,
                               std::chrono::milliseconds timeout) {
    wxColour seen;
    pump_events_until(
        [&] {
            seen = screen_pixel(window, at);
            return seen == expected;
        },
        timeout);
    return seen;
}

int count_pixels(const wxImage& image, const wxRect& wanted, const wxColour& colour) {
    const wxRect area = wanted.Intersect(wxRect(image.GetSize()));
    int count = 0;
    for (int y = area.GetTop(); y <= area.GetBottom(); ++y) {
        for (int x = area.GetLeft(); x <= area.GetRight(); ++x) {
            if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
                image.GetBlue(x, y) == colour.Blue()) {
                ++count;
            }
        }
    }
    return count;
}

int cursor_shape(const wxCursor& cursor) {
    // wx keeps the shape of a cursor only inside GDK. Its development headers
    // are not part of the build, but the library is already loaded by wx, so
    // the one query is looked up in the running process.
    using CursorTypeQuery = int (*)(void*);
    static const auto query =
        reinterpret_cast<CursorTypeQuery>(dlsym(RTLD_DEFAULT, "gdk_cursor_get_cursor_type"));
    if (query == nullptr || !cursor.IsOk()) {
        return -1;
    }
    return query(cursor.GetCursor());
}

}  // namespace velmora::testing

void PrintTo(const wxColour& colour, std::ostream* out) {
    *out << (colour.IsOk() ? colour.GetAsString(wxC2S_HTML_SYNTAX).utf8_string() : "(no colour)");
}
