// The about box: logo, product name, version, what the program does and
// sends, the web site and support links, and a Close button.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <string>

namespace velmora {

class AboutDialog : public wxDialog {
  public:
    // Builds the hidden box for `parent` (the main window) showing
    // `app_version`, the main window's version text; the caller runs it with
    // ShowModal. Throws when the box cannot be built; a missing or broken
    // logo is not an error.
    AboutDialog(wxWindow* parent, std::string app_version);

    // Close button, Esc, Enter and the close box: ends the modal loop with
    // wxID_CLOSE, or destroys a box that is shown without one.
    void _end_dialog();

    const std::string app_version;

    static constexpr int LOGO_SIZE = 64;
    static constexpr int SUMMARY_WRAP_WIDTH = 400;
};

// "logo.png" from `folder` scaled to 64 x 64 px; an invalid bitmap when it is
// missing or cannot be read as a PNG image. Reports nothing.
wxBitmap load_about_logo(const std::string& folder);

// The two paragraphs of the box's summary, with the usage-statistics host.
std::string about_summary(const std::string& usage_host);

}  // namespace velmora
