/*
 * Assembles the help page from fixed UTF-8 texts and sees to its closing. The constructor hands
 * build_scrolled_dialog two callbacks, one that fills the page through _build_body and one that
 * makes the footer button, then routes the button and the close event to the same ending method
 * and sizes the window last. Each text of the page goes to one TextWrapper, owned by the dialog,
 * along with its preferred width.
 */
#include "dialogs/help_dialog.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include <vector>

#include "dialogs/dialog_look.h"
#include "dialogs/dialog_sizing.h"

namespace velmora {

namespace {

// The texts hold dashes, bullets and arrows, so they are decoded explicitly as UTF-8; a plain
// conversion from char* would depend on the current locale.
wxString utf8(const char* text) {
    return wxString::FromUTF8(text);
}

const char INTRO[] = "Broadcast profanity delay for Linux — hold audio, DUMP mistakes before air.";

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
    "Device / virtual cable (any sound setup): route the source into a virtual cable (e.g. a "
    "null sink, made with: pactl load-module module-null-sink sink_name=cable "
    "sink_properties=device.description=Cable), set Input to that cable’s monitor (e.g. "
    "Monitor of Cable), Output to speakers or encoder. Input and output must share the same "
    "host API (e.g. both PulseAudio or PipeWire).\n"
    "\n"
    "Process loopback (PulseAudio, or PipeWire with pipewire-pulse): capture one application, "
    "or all "
    "PC audio except Velmora, with no extra driver. Loopback copies audio — it does not mute "
    "the app — so use Velmora’s output as the air feed.";

const char DEBUG_LOG[] =
    "Hold Ctrl and Shift and type K, V, R, T, less than 2 seconds between the letters, while a "
    "Velmora window has the focus: the Debug Log window opens and shows the application log, "
    "every warning and error included, as it is written.";

}  // namespace

HelpDialog::HelpDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Help", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    // Set from inside the footer callback, which captures it by reference. The lines after
    // build_scrolled_dialog dereference it, so they rely on that callback having run before the
    // call returns.
    wxButton* close_button = nullptr;
    build_scrolled_dialog(
        this, 14, [this](wxPanel* body) { return _build_body(body); },
        [&close_button](wxPanel* footer) {
            close_button = new wxButton(footer, wxID_CLOSE, "Close");
            return std::vector<wxButton*>{close_button};
        });
    close_button->SetDefault();
    close_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { _end_dialog(); });
    // Not skipped: the toolkit's own close handling must not run after ours.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { _end_dialog(); });
    // Esc now acts as a click on this button and so reaches _end_dialog through the handler bound
    // above.
    SetEscapeId(close_button->GetId());

    // Comes after the content is built, so that this size replaces whatever size the layout led
    // to.
    size_to_display(parent);
}

void HelpDialog::size_to_display(wxWindow* parent) {
    // A client area of 1366 x 768 gives 560 x 652: the width 1229 is capped at 560, and 652.8 is
    // truncated.
    const DialogSize size = help_dialog_size(display_client_area(parent));
    // Smaller in both directions than the least size help_dialog_size returns, 520 x 480, so the
    // minimum cannot override the size set next.
    SetMinSize(wxSize(500, 400));
    SetSize(size.width, size.height);
    CenterOnParent();
}

void HelpDialog::_end_dialog() {
    end_dialog(this);
}

wxSizer* HelpDialog::_build_body(wxPanel* body) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Must exist before the intro and the first section, which both dereference it. It is a member
    // because it has to outlive this method.
    wrapped_texts_ = std::make_unique<TextWrapper>(body, _MARGIN);
    // Adds a section, then registers the label that _add_doc_section returns together with the
    // whole text, so that a later wrap can start from the unbroken text and not from lines already
    // cut.
    auto section = [&](const char* title, const char* text, const std::vector<DocLink>& links = {},
                       bool rule = true) {
        wrapped_texts_->set(
            _add_doc_section(body, sizer, WRAP_WIDTH, title, utf8(text), links, rule), utf8(text),
            WRAP_WIDTH);
    };

    auto* intro = new wxStaticText(body, wxID_ANY, "");
    _set_muted(intro);
    wrapped_texts_->set(intro, utf8(INTRO), WRAP_WIDTH);
    sizer->Add(intro, 0, wxBOTTOM, 14);

    section("Quick start", QUICK_START, {}, true);
    section("DUMP triggers", DUMP_TRIGGERS, {}, true);
    section("Audit Trail", AUDIT_TRAIL, {}, true);
    // No download link: the null sink above is part of the sound server.
    section("Audio input", AUDIO_INPUT, {}, true);
    section("Debug log", DEBUG_LOG, {}, true);
    return sizer;
}

}  // namespace velmora
