// The splash image: "logo.png" from the resource folder, scaled down to fit
// MAX_SPLASH_WIDTH × MAX_SPLASH_HEIGHT.
#pragma once

#include <wx/bitmap.h>

#include <string>

namespace velmora {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The size a logo is shown at: unchanged when it fits, else scaled by
// min(400 / w, 300 / h) with each side truncated toward zero. A side may come
// out as 0 for an extreme aspect ratio; the caller treats that as unusable.
PixelSize splash_size_for(PixelSize logo);

// The splash bitmap from "<resource_dir>/logo.png", or an invalid bitmap when
// there is no usable logo. A logo that exists but cannot be loaded or scaled
// logs the warning "Could not load splash screen: %s". Needs the toolkit running.
wxBitmap prepare_splash_bitmap(const std::string& resource_dir);

}  // namespace velmora
