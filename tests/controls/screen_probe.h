// Reading back what a window really shows: pixels from the X server (what a
// screenshot would hold, not what the window was told to draw) and the shape
// of a cursor.
#pragma once

#include <chrono>
#include <ostream>

#include <wx/colour.h>
#include <wx/cursor.h>
#include <wx/image.h>
#include <wx/window.h>

namespace velmora::testing {

// The window's client area as it stands on the screen.
wxImage capture_client_area(const wxWindow& window);

// One pixel of the window's client area as it stands on the screen.
wxColour screen_pixel(const wxWindow& window, const wxPoint& at);

// Handles GUI events until the pixel shows `expected` or `timeout` passes,
// and returns the pixel as last seen.
wxColour wait_for_screen_pixel(const wxWindow& window, const wxPoint& at, const wxColour& expected,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Counts the pixels of `image` inside `area` that are exactly `colour`.
int count_pixels(const wxImage& image, const wxRect& area, const wxColour& colour);

// The toolkit's shape number of a cursor (the same for every cursor of one
// stock shape), so two cursors can be compared by what the user sees.
int cursor_shape(const wxCursor& cursor);

}  // namespace velmora::testing

// So that failed colour comparisons print "#RRGGBB" rather than bytes.
void PrintTo(const wxColour& colour, std::ostream* out);
