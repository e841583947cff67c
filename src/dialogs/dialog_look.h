// What the secondary windows share: margins, the muted and link colours,
// fonts, link labels, headings, wrapped body text, the titled documentation
// sections of the help page, the scrolled body with a button footer of the
// long dialogs, and their way of closing. The helpers keep no state: every
// control they make is a child of the window they are given.
#pragma once

#include <wx/button.h>
#include <wx/colour.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialog_sizing.h"
#include "session/input_modes.h"

namespace velmora {

// Pixels.
inline constexpr int _MARGIN = 16;
inline constexpr int _SECTION_GAP = 14;

// Grey of secondary text and blue of link labels.
inline const wxColour _MUTED{90, 90, 90};
inline const wxColour _LINK{20, 90, 180};

// A font of `point_size` pt in `family` and `weight`, normal style, not underlined.
wxFont _font(int point_size, wxFontWeight weight = wxFONTWEIGHT_NORMAL,
             wxFontFamily family = wxFONTFAMILY_DEFAULT);

// Greys the window's text; nothing else.
void _set_muted(wxWindow* ctrl);

// A blue, underlined label with a hand cursor; every left-button press opens
// `url` with the desktop's default program (browser or mail program) and
// ignores whether that worked.
wxStaticText* _make_link(wxWindow* parent, const wxString& label, const std::string& url);

// An 11 pt bold heading.
wxStaticText* _section_heading(wxWindow* parent, const wxString& text);

// A text in the default font, wrapped once at `wrap_w` px; line breaks kept.
wxStaticText* _body_text(wxWindow* parent, const wxString& text, int wrap_w);

struct DocLink {
    wxString label;
    std::string address;
};

// Appends one documentation section to the vertical `sizer`: 2 px, heading,
// 4 px, wrapped text, then the links (6 px, each link with 3 px below), then
// either 12 px, a separator line and 12 px (`rule`) or 4 px. Returns the text.
wxStaticText* _add_doc_section(wxWindow* body, wxSizer* sizer, int wrap_w,
                               const wxString& title_text, const wxString& body_text,
                               const std::vector<DocLink>& links, bool rule);

// Lays `dialog` out as the long dialogs are: the body panel that `build_body`
// fills (it returns the body's sizer) in a vertically scrolling window,
// `scroll_step` px a line, with a margin round it; a separator line; a footer
// panel with the buttons that `make_buttons` creates in it, at the right,
// 8 px apart, with a margin round them.
void build_scrolled_dialog(
    wxDialog* dialog, int scroll_step, const std::function<wxSizer*(wxPanel* body)>& build_body,
    const std::function<std::vector<wxButton*>(wxPanel* footer)>& make_buttons);

// Closes `dialog` as its Close button does: ends its modal loop with
// wxID_CLOSE, or destroys it when it is shown without one.
void end_dialog(wxDialog* dialog);

// The client area of the display that shows `parent` (the first display
// without one); none when the displays cannot be read.
std::optional<DialogSize> display_client_area(wxWindow* parent);

// Opens an address with the desktop's default program, as link labels do.
void open_address(const std::string& url);

// For tests: link labels hand their addresses to `opener` instead of the
// desktop while this object lives.
class ScopedAddressOpener {
  public:
    explicit ScopedAddressOpener(std::function<void(const std::string&)> opener);
    ~ScopedAddressOpener();
    ScopedAddressOpener(const ScopedAddressOpener&) = delete;
    ScopedAddressOpener& operator=(const ScopedAddressOpener&) = delete;

  private:
    std::function<void(const std::string&)> previous_;
};

}  // namespace velmora
