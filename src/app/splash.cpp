/*
 * Turns the logo file into a bitmap ready to show: find the file, decode it, shrink it if it is
 * too large, convert it. The loading steps throw on a bad image, and prepare_splash_bitmap turns
 * that into a warning and an invalid bitmap.
 */
#include "app/splash.h"

#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "session/app_constants.h"
#include "support/app_logging.h"

namespace velmora {

PixelSize splash_size_for(PixelSize logo) {
    if (logo.width <= MAX_SPLASH_WIDTH && logo.height <= MAX_SPLASH_HEIGHT) {
        return logo;
    }
    // The smaller ratio makes both sides fit and keeps the proportions: 800x300 gives min(0.5,
    // 1.0), so it is shown at 400x150.
    const double scale = std::min(static_cast<double>(MAX_SPLASH_WIDTH) / logo.width,
                                  static_cast<double>(MAX_SPLASH_HEIGHT) / logo.height);
    return {static_cast<int>(logo.width * scale), static_cast<int>(logo.height * scale)};
}

namespace {

wxImage load_scaled_logo(const std::string& path) {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);  // the toolkit owns its handlers
    }
    wxImage image;
    {
        // A bad file is reported by our warning below, not by a toolkit message box.
        wxLogNull quiet;
        if (!image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG) || !image.IsOk()) {
            throw std::runtime_error("logo.png is not a valid PNG image");
        }
    }
    const PixelSize logo{image.GetWidth(), image.GetHeight()};
    const PixelSize shown = splash_size_for(logo);
    if (shown == logo) {
        return image;
    }
    // A 1000x1 logo scales by 0.4 and its height truncates to 0, which cannot be drawn.
    if (shown.width <= 0 || shown.height <= 0) {
        throw std::runtime_error("logo.png of " + std::to_string(logo.width) + "x" +
                                 std::to_string(logo.height) + " scales to an empty image");
    }
    return image.Scale(shown.width, shown.height, wxIMAGE_QUALITY_HIGH);
}

}  // namespace

wxBitmap prepare_splash_bitmap(const std::string& resource_dir) {
    const std::string path = (std::filesystem::path(resource_dir) / "logo.png").string();
    std::error_code ec;
    // An empty folder would leave the bare file name, looked up in the current directory. A
    // missing logo returns here without a warning.
    if (resource_dir.empty() || !std::filesystem::exists(path, ec)) {
        return wxBitmap();
    }
    try {
        const wxImage image = load_scaled_logo(path);
        return image.IsOk() ? wxBitmap(image) : wxBitmap();
    } catch (const std::exception& e) {
        app_log().warning("Could not load splash screen: %s", e.what());
        return wxBitmap();
    }
}

}  // namespace velmora
