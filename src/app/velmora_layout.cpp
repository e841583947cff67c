// The main window's widgets and sizers.
#include <wx/button.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>

#include "app/label_format.h"
#include "app/velmora.h"
#include "controls/ui_components.h"

namespace velmora {
namespace {

// Full scale of both output gauges: they take values from 0 to 125. It is a value range and not a
// width, which comes from the growable column in _setup_ui.
constexpr int GAUGE_RANGE_PX = 125;

// Takes its point size from the toolkit's normal font, so the headings keep the size of the plain
// text around them. wxNORMAL_FONT is usable only once the toolkit has started, so this must not be
// called from a static initialiser.
wxFont bold_normal_size_font() {
    return wxFont(wxNORMAL_FONT->GetPointSize(), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL,
                  wxFONTWEIGHT_BOLD);
}

}  // namespace

// The constructor runs this once, before the hotkey and the timers start, because set_status uses
// status_label without a null check. Parent windows delete the child windows made here, and each
// sizer goes with the window or sizer that holds it, so the member pointers own nothing.
void VelmoraFrame::_setup_ui() {
    panel = new wxPanel(this);
    auto* main_sizer = new wxBoxSizer(wxVERTICAL);

    animated_delay_button = new AnimatedDelayButton(panel, [this] { on_start_delay_clicked(); });
    // The -1 leaves the width to the sizer. With proportion 0 below, the height stays at the
    // button's minimum however tall the window is.
    animated_delay_button->SetMinSize(wxSize(-1, 80));
    main_sizer->Add(animated_delay_button, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    dump_button = new CustomDumpButton(panel, [this] { on_dump_clicked(); });
    // The only item in the main column with a non-zero proportion: it takes all spare height, and
    // shrinks when the status text wraps onto more lines.
    main_sizer->Add(dump_button, 1, wxEXPAND | wxALL, 10);

    // Monitoring row: the input lamp on the left, the output gauges on the right (1 : 3).
    auto* monitoring_sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* traffic_light_panel = new wxPanel(panel);
    auto* traffic_sizer = new wxBoxSizer(wxVERTICAL);
    auto* input_label = new wxStaticText(traffic_light_panel, wxID_ANY, "Input Signal");
    input_label->SetFont(bold_normal_size_font());
    traffic_sizer->Add(input_label, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 5);
    traffic_light_indicator = new LedIndicator(traffic_light_panel);
    traffic_sizer->Add(traffic_light_indicator, 0, wxALIGN_CENTER_HORIZONTAL);
    traffic_light_panel->SetSizer(traffic_sizer);
    monitoring_sizer->Add(traffic_light_panel, 1, wxEXPAND | wxRIGHT, 10);

    auto* output_meter_container_sizer = new wxBoxSizer(wxVERTICAL);
    auto* output_meters_label = new wxStaticText(panel, wxID_ANY, "Output Meters");
    output_meters_label->SetFont(bold_normal_size_font());
    output_meter_container_sizer->Add(output_meters_label, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM,
                                      5);
    auto* vu_meter_panel = new wxPanel(panel);
    // Column 0 holds the channel letters and column 1 the gauges, one row per channel, with gaps
    // of 5 between cells.
    auto* vu_sizer = new wxGridBagSizer(5, 5);
    vu_sizer->Add(new wxStaticText(vu_meter_panel, wxID_ANY, "L"), wxGBPosition(0, 0),
                  wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    vu_meter_L = new wxGauge(vu_meter_panel, wxID_ANY, GAUGE_RANGE_PX);
    vu_meter_L->SetValue(0);
    vu_sizer->Add(vu_meter_L, wxGBPosition(0, 1), wxDefaultSpan, wxEXPAND);
    vu_sizer->Add(new wxStaticText(vu_meter_panel, wxID_ANY, "R"), wxGBPosition(1, 0),
                  wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    vu_meter_R = new wxGauge(vu_meter_panel, wxID_ANY, GAUGE_RANGE_PX);
    vu_meter_R->SetValue(0);
    vu_sizer->Add(vu_meter_R, wxGBPosition(1, 1), wxDefaultSpan, wxEXPAND);
    // wxEXPAND only fills a cell; this makes the gauge column itself take the spare width.
    vu_sizer->AddGrowableCol(1);
    vu_meter_panel->SetSizer(vu_sizer);
    output_meter_container_sizer->Add(vu_meter_panel, 1, wxEXPAND);
    monitoring_sizer->Add(output_meter_container_sizer, 3, wxEXPAND);
    main_sizer->Add(monitoring_sizer, 0, wxEXPAND | wxALL, 10);

    // Must stay a direct child of the panel that carries the main sizer: set_status wraps to the
    // parent's client width and then lays that parent out again.
    status_label = new wxStaticText(panel, wxID_ANY, "Initializing...", wxDefaultPosition,
                                    wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    // set_status subtracts this border twice, once per side, to get its wrap width, so both places
    // must use the same constant.
    main_sizer->Add(status_label, 0, wxEXPAND | wxALL, STATUS_BORDER);

    footer_panel = new wxPanel(panel);
    auto* footer_main_sizer = new wxBoxSizer(wxVERTICAL);
    auto* button_sizer = new wxBoxSizer(wxHORIZONTAL);
    settings_button = new wxButton(footer_panel, wxID_ANY, "Settings");
    help_button = new wxButton(footer_panel, wxID_ANY, "Help");
    about_button = new wxButton(footer_panel, wxID_ANY, "About");
    settings_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_settings_window(); });
    help_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_help_window(); });
    about_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { open_about_window(); });
    // This spacer and its twin after the last button share the spare width equally, which keeps
    // the three buttons centred.
    button_sizer->AddStretchSpacer(1);
    button_sizer->Add(settings_button, 0, wxALIGN_CENTER_VERTICAL);
    button_sizer->Add(help_button, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    button_sizer->Add(about_button, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    button_sizer->AddStretchSpacer(1);
    footer_main_sizer->Add(button_sizer, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    copyright_label = new wxStaticText(footer_panel, wxID_ANY,
                                       wxString::FromUTF8(version_label_text(APP_VERSION)));
    copyright_label->SetFont(
        wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    footer_main_sizer->Add(copyright_label, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM | wxTOP, 5);
    footer_panel->SetSizer(footer_main_sizer);
    main_sizer->Add(footer_panel, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    // Fits the panel, not the frame, which keeps the size given in the constructor.
    panel->SetSizerAndFit(main_sizer);
    Centre();
    // The frame has no sizer of its own, so its layout stretches its single child, the panel, over
    // the whole client area.
    Layout();
}

}  // namespace velmora
