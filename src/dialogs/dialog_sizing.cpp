/*
 * Pure arithmetic on plain numbers: missing or non-positive input picks a fallback, and everything
 * else is clamped with std::min and std::max.
 */
#include "dialogs/dialog_sizing.h"

#include <algorithm>

namespace velmora {

int display_index_for(std::optional<int> parent_display) {
    if (!parent_display || *parent_display < 0) {
        return 0;
    }
    return *parent_display;
}

DialogSize help_dialog_size(std::optional<DialogSize> client_area) {
    if (!client_area || client_area->width <= 0 || client_area->height <= 0) {
        return {560, 640};
    }
    // Truncated, not rounded: 518.4 is 518 before the lower bound lifts it.
    const int height = std::max(480, static_cast<int>(client_area->height * 0.85));
    // Cap first, then floor: a client width of 1920 gives 560, 600 gives 540, and 500 gives 450,
    // lifted to 520.
    const int width = std::max(520, std::min(560, static_cast<int>(client_area->width * 0.9)));
    return {width, height};
}

int text_wrap_width(int preferred, int room) {
    if (room <= 0) {
        return preferred;
    }
    return std::min(preferred, std::max(room, MIN_TEXT_WRAP_WIDTH));
}

}  // namespace velmora
