#include "controls/custom_dump_button.h"

#include <initializer_list>
#include <utility>

#include <wx/settings.h>
#include <wx/sizer.h>

#include "controls/signal_colours.h"

namespace velmora {

CustomDumpButton::CustomDumpButton(wxWindow* parent, Command command)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED),
      command(std::move(command)) {
    main_label =
        new wxStaticText(this, wxID_ANY, "DUMP", wxDefaultPosition, wxDefaultSize, 0, "main_label");
    main_label->SetFont(wxFont(40, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    subtitle_label = new wxStaticText(this, wxID_ANY, "Not Ready", wxDefaultPosition, wxDefaultSize,
                                      0, "subtitle_label");
    subtitle_label->SetFont(
        wxFont(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));

    // Stretch spacers above and below keep the labels centred as a block
    // however large the owner's sizer makes the button.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddStretchSpacer(1);
    sizer->Add(main_label, 0, wxALIGN_CENTER_HORIZONTAL);
    sizer->Add(subtitle_label, 0, wxALIGN_CENTER_HORIZONTAL);
    sizer->AddStretchSpacer(1);
    SetSizer(sizer);

    // A press on a label reaches only the label, so each window needs the
    // binding; each press still runs the handler once.
    for (wxWindow* window : std::initializer_list<wxWindow*>{this, main_label, subtitle_label}) {
        window->Bind(wxEVT_LEFT_DOWN, &CustomDumpButton::_on_click, this);
    }

    CustomDumpButton::Enable(false);
}

bool CustomDumpButton::Enable(bool enable) {
    const bool changed = enabled != enable;
    enabled = enable;
    if (enable) {
        SetBackgroundColour(wxColour(BRIGHT_RED));
        main_label->SetForegroundColour(*wxWHITE);
        subtitle_label->Hide();
        SetCursor(wxCursor(wxCURSOR_HAND));
    } else {
        SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        main_label->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        subtitle_label->Show();
        SetCursor(wxCursor(wxCURSOR_DEFAULT));
    }
    // Re-centre "DUMP" now that the subtitle came or went.
    Layout();
    Refresh();
    return changed;
}

void CustomDumpButton::_on_click(wxMouseEvent& event) {
    // On the press, not the release: the operator's reaction time is what counts.
    if (enabled && command) {
        command();
    }
    event.Skip();
}

}  // namespace velmora
