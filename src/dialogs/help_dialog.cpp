#include "dialogs/help_dialog.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <optional>
#include <vector>

#include "dialogs/addresses.h"
#include "dialogs/dialog_look.h"
#include "dialogs/dialog_sizing.h"

namespace velmora {

namespace {

wxString utf8(const char* text) {
    return wxString::FromUTF8(text);
}

const char INTRO[] =
    "Broadcast profanity delay for Windows — hold audio, DUMP mistakes before air.";

const char QUICK_START[] =
    "1. Settings — choose input source, output, filler file, and Audit Trail folder; Save.\n"
    "2. Confirm audio is moving (meters / input LED).\n"
    "3. START DELAY — crossfade to filler, then to the delayed feed.\n"
    "4. When DUMP is armed, trigger DUMP if something must not go to air.\n"
    "5. Each DUMP also writes a 60-second Audit Trail WAV.";

const char DUMP_TRIGGERS[] =
    "While DUMP is armed (after START DELAY, until dump or passthrough):\n"
    "\n"
    "• On-screen DUMP button\n"
    "• Spacebar — when Velmora has focus (not while typing in a field)\n"
    "• Left Ctrl + Right Ctrl — system-wide; release both before it can fire again\n"
    "\n"
    "DUMP returns to live audio over one second. Buffers keep recording for the next cycle.";

const char AUDIT_TRAIL[] =
    "Every DUMP saves the previous 60 seconds of input as DUMP_YYYYMMDD_HHMMSS.wav for "
    "compliance or review. Set the folder in Settings → Audit Trail (default: Desktop).";

const char AUDIO_INPUT[] =
    "Device / virtual cable (all Windows): route the source into a virtual cable (e.g. "
    "VB-CABLE), set Input to that cable’s loopback, Output to speakers or encoder. Input and "
    "output must share the same host API (e.g. both WASAPI).\n"
    "\n"
    "Process loopback (Windows 10 build 20348+ / Windows 11): capture one application, or all "
    "PC audio except Velmora, with no extra driver. Loopback copies audio — it does not mute "
    "the app — so use Velmora’s output as the air feed.";

// The client area of the display that shows `parent`; none when it cannot be read.
std::optional<DialogSize> display_client_area(wxWindow* parent) {
    if (wxDisplay::GetCount() == 0) {
        return std::nullopt;
    }
    std::optional<int> found;
    if (parent != nullptr) {
        found = wxDisplay::GetFromWindow(parent);
    }
    const int index = display_index_for(found);
    if (index >= static_cast<int>(wxDisplay::GetCount())) {
        return std::nullopt;
    }
    const wxRect client = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    return DialogSize{client.width, client.height};
}

}  // namespace

HelpDialog::HelpDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Help", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* scroll =
        new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    scroll->SetScrollRate(0, 14);
    auto* body = new wxPanel(scroll);
    body->SetSizer(_build_body(body));
    auto* scroll_sizer = new wxBoxSizer(wxVERTICAL);
    scroll_sizer->Add(body, 0, wxEXPAND | wxALL, _MARGIN);
    scroll->SetSizer(scroll_sizer);

    auto* footer = new wxPanel(this);
    auto* footer_sizer = new wxBoxSizer(wxHORIZONTAL);
    footer_sizer->AddStretchSpacer(1);
    auto* close_button = new wxButton(footer, wxID_CLOSE, "Close");
    footer_sizer->Add(close_button, 0);
    footer->SetSizer(footer_sizer);
    close_button->SetDefault();
    close_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { _end_dialog(); });
    // Not skipped: the toolkit's own close handling must not run after ours.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { _end_dialog(); });
    SetEscapeId(close_button->GetId());

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(scroll, 1, wxEXPAND);
    sizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL),
               0, wxEXPAND);
    sizer->Add(footer, 0, wxEXPAND | wxALL, _MARGIN);
    SetSizer(sizer);

    size_to_display(parent);
}

void HelpDialog::size_to_display(wxWindow* parent) {
    const DialogSize size = help_dialog_size(display_client_area(parent));
    SetMinSize(wxSize(500, 400));
    SetSize(size.width, size.height);
    CenterOnParent();
}

void HelpDialog::_end_dialog() {
    if (IsModal()) {
        EndModal(wxID_CLOSE);
    } else {
        Destroy();
    }
}

wxSizer* HelpDialog::_build_body(wxPanel* body) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto section = [&](const char* title, const char* text, const std::vector<DocLink>& links = {},
                       bool rule = true) {
        _add_doc_section(body, sizer, WRAP_WIDTH, title, utf8(text), links, rule);
    };

    auto* intro = new wxStaticText(body, wxID_ANY, utf8(INTRO));
    _set_muted(intro);
    intro->Wrap(WRAP_WIDTH);
    sizer->Add(intro, 0, wxBOTTOM, 14);

    section("Quick start", QUICK_START, {}, true);
    section("DUMP triggers", DUMP_TRIGGERS, {}, true);
    section("Audit Trail", AUDIT_TRAIL, {}, true);
    section("Audio input", AUDIO_INPUT, {{"Download VB-CABLE", cable_download_url()}}, true);
    return sizer;
}

}  // namespace velmora
