/*
 * Builds the about box as one column of controls on a panel, then fits the dialog around it and
 * centres it over its parent. load_about_logo turns a missing or unreadable file into an invalid
 * bitmap, so the constructor only tests IsOk before adding the picture. The Close button, Escape
 * and the close box all end in _end_dialog.
 */
#include "dialogs/about_box.h"

#include <wx/button.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "dialogs/addresses.h"
#include "dialogs/dialog_look.h"
#include "dialogs/resource_dir.h"

namespace velmora {

wxBitmap load_about_logo(const std::string& folder) {
    const std::filesystem::path path = std::filesystem::path(folder) / "logo.png";
    std::error_code ec;
    // An empty folder would leave the bare name "logo.png", looked up in the working directory, so
    // it counts as no logo. The error_code overload makes a failed lookup return false instead of
    // throwing.
    if (folder.empty() || !std::filesystem::exists(path, ec)) {
        return wxBitmap();
    }
    try {
        // LoadFile needs a registered PNG handler; the lookup first means repeated calls add it
        // once.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
            wxImage::AddHandler(new wxPNGHandler);  // the toolkit owns its handlers
        }
        // A broken file leaves the box without a logo and without the
        // toolkit's own error box.
        wxLogNull quiet;
        wxImage image;
        if (!image.LoadFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_PNG) ||
            !image.IsOk()) {
            return wxBitmap();
        }
        // Both sides become 64 px whatever the file's proportions, so a 256 x 128 picture is
        // squeezed into a square.
        image.Rescale(AboutDialog::LOGO_SIZE, AboutDialog::LOGO_SIZE, wxIMAGE_QUALITY_HIGH);
        return wxBitmap(image);
    } catch (...) {
        return wxBitmap();
    }
}

// The 30 and 60 second figures are plain text, so changing those limits elsewhere does not change
// them here.
std::string about_summary(const std::string& usage_host) {
    return "Software broadcast delay for Linux. Hold audio up to 30 seconds, DUMP back to real "
           "time when needed, and keep a 60-second Audit Trail WAV on each DUMP.\n\n"
           "Anonymous usage: a random install id, app version, and approximate location (from "
           "Cloudflare) are sent to " +
           usage_host + " on launch. No audio and no personal account data.";
}

AboutDialog::AboutDialog(wxWindow* parent, std::string version)
    : wxDialog(parent, wxID_ANY, "About Velmora", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      app_version(std::move(version)) {
    // Parent windows delete their children, so the controls made with new here need no delete.
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    const wxBitmap logo = load_about_logo(_resource_dir());
    if (logo.IsOk()) {
        sizer->Add(new wxStaticBitmap(panel, wxID_ANY, logo), 0, wxALIGN_CENTER_HORIZONTAL | wxTOP,
                   _MARGIN);
    }
    auto* title = new wxStaticText(panel, wxID_ANY, "Velmora");
    title->SetFont(_font(18, wxFONTWEIGHT_BOLD));
    sizer->Add(title, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 10);
    // The constructor's parameter was moved from in the initializer list; only the member still
    // holds the text.
    auto* version_line =
        new wxStaticText(panel, wxID_ANY, "Version " + wxString::FromUTF8(app_version));
    _set_muted(version_line);
    sizer->Add(version_line, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 2);
    sizer->AddSpacer(14);
    sizer->Add(new wxStaticLine(panel), 0, wxEXPAND | wxLEFT | wxRIGHT, _MARGIN);
    sizer->AddSpacer(14);
    auto* summary =
        new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(about_summary(usage_host())));
    // Without the wrap each paragraph would be one long line and the fit below would widen the box
    // to match.
    summary->Wrap(SUMMARY_WRAP_WIDTH);
    sizer->Add(summary, 0, wxLEFT | wxRIGHT, _MARGIN);
    sizer->AddSpacer(16);
    sizer->Add(_section_heading(panel, "Links"), 0, wxLEFT | wxRIGHT, _MARGIN);
    sizer->AddSpacer(6);
    const std::string site = website_url();
    const std::string mail = support_mail();
    sizer->Add(_make_link(panel, wxString::FromUTF8(host_of(site)), site), 0, wxLEFT | wxBOTTOM,
               _MARGIN);
    sizer->Add(_make_link(panel, wxString::FromUTF8("Support — " + mail), "mailto:" + mail), 0,
               wxLEFT | wxBOTTOM, _MARGIN);
    sizer->AddSpacer(8);
    sizer->Add(new wxStaticLine(panel), 0, wxEXPAND | wxLEFT | wxRIGHT, _MARGIN);
    sizer->AddSpacer(10);

    auto* footer = new wxBoxSizer(wxHORIZONTAL);
    footer->AddStretchSpacer(1);
    auto* close_button = new wxButton(panel, wxID_CLOSE, "Close");
    footer->Add(close_button, 0);
    sizer->Add(footer, 0, wxEXPAND | wxALL, _MARGIN);
    close_button->SetDefault();
    close_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { _end_dialog(); });
    // The box has no Cancel button, so Escape must be tied to Close to reach its handler.
    SetEscapeId(close_button->GetId());
    // Not skipped: the toolkit's own close handling must not run after ours.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { _end_dialog(); });

    panel->SetSizer(sizer);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(outer);
    // Follows the fit because SetSizerAndFit sets a minimum size of its own, which would replace
    // this one.
    SetMinSize(wxSize(440, 420));
    CenterOnParent();
}

void AboutDialog::_end_dialog() {
    end_dialog(this);
}

}  // namespace velmora
