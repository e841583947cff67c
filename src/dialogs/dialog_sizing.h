// The sizing rules of the dialogs that take their size from the display, as
// pure functions of the display's client area.
#pragma once

#include <optional>

namespace velmora {

struct DialogSize {
    int width = 0;
    int height = 0;

    bool operator==(const DialogSize&) const = default;
};

// The display to size a dialog for: the one that shows its parent, the first
// display when the parent is on none (`wxNOT_FOUND`) or there is no parent.
int display_index_for(std::optional<int> parent_display);

// The help dialog: 85 % of the client height, at least 480; 90 % of the
// client width, between 520 and 560; 560 x 640 when the display could not be
// asked (no client area).
DialogSize help_dialog_size(std::optional<DialogSize> client_area);

// Narrower than this a wrapped text would stand a word or two to a line: past
// it the page scrolls sideways instead.
inline constexpr int MIN_TEXT_WRAP_WIDTH = 200;

// The width to wrap a text at: its own `preferred` width, or the `room` the
// window shows beside it when that is less (never under MIN_TEXT_WRAP_WIDTH).
// No room yet (a window not laid out) keeps the preferred width.
int text_wrap_width(int preferred, int room);

}  // namespace velmora
