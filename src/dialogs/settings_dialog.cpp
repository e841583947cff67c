// The settings window: construction, its size, the start mode, the deferred
// first fill and closing. The handlers' behaviour is in settings_dialog_behaviour.cpp.
#include "dialogs/settings_dialog.h"

#include <wx/panel.h>

#include "dialogs/dialog_look.h"
#include "dialogs/settings_rules.h"
#include "dialogs/update_devices_event.h"
#include "support/app_logging.h"
#include "support/windows_version.h"

namespace velmora {
namespace {

constexpr long SETTINGS_STYLE = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX;

wxString utf8(const std::string& text) {
    return wxString::FromUTF8(text);
}

wxStaticText* muted_text(wxWindow* parent, const wxString& label) {
    auto* text = new wxStaticText(parent, wxID_ANY, label);
    _set_muted(text);
    return text;
}

}  // namespace

// The order of the steps matters. Both callables get their defaults first, because InitUI, run
// from build_scrolled_dialog, already calls the loopback check. The footer buttons exist only
// after that call, so the default button, the Esc button and the event bindings follow it.
SettingsDialog::SettingsDialog(wxWindow* parent, SettingsHost& host, ProcessLister processes,
                               LoopbackCheck loopback_supported)
    : wxDialog(parent, wxID_ANY, "Settings", wxDefaultPosition, wxDefaultSize, SETTINGS_STYLE),
      parent_frame(host),
      processes_(std::move(processes)),
      loopback_supported_(std::move(loopback_supported)) {
    // Calling an empty std::function throws std::bad_function_call, so a caller that passes none
    // gets the real system query here; the process lister below is treated the same way.
    if (!loopback_supported_) {
        loopback_supported_ = [] { return process_loopback_supported(); };
    }
    if (!processes_) {
        processes_ = [] { return list_candidate_processes(); };
    }
    build_scrolled_dialog(
        this, 16, [this](wxPanel* body) { return InitUI(body); },
        [this](wxPanel* footer) {
            save_button = new wxButton(footer, wxID_ANY, "Save");
            reset_button = new wxButton(footer, wxID_ANY, "Reset Defaults");
            close_button = new wxButton(footer, wxID_ANY, "Close");
            return std::vector<wxButton*>{save_button, reset_button, close_button};
        });
    save_button->SetDefault();
    // Esc acts as a click on Close and so takes the same path through on_close, which stops the
    // signal monitor.
    SetEscapeId(close_button->GetId());

    size_to_display(parent);
    bind_events();
}

void SettingsDialog::size_to_display(wxWindow* parent) {
    // The size comes from the display that shows the parent, not from the content, which scrolls
    // when it needs more room.
    const DialogSize size = settings_dialog_size(display_client_area(parent));
    SetMinSize(wxSize(SETTINGS_MIN_SIZE.width, SETTINGS_MIN_SIZE.height));
    SetSize(wxSize(size.width, size.height));
    CentreOnParent();
}

void SettingsDialog::bind_events() {
    save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { parent_frame.save_settings(); });
    reset_button->Bind(wxEVT_BUTTON, &SettingsDialog::on_reset, this);
    // on_close takes a plain wxEvent&, so this button's command event and the window's close event
    // below can share it.
    close_button->Bind(wxEVT_BUTTON, &SettingsDialog::on_close, this);
    Bind(wxEVT_INIT_DIALOG, &SettingsDialog::on_dialog_init, this);
    Bind(wxEVT_CLOSE_WINDOW, &SettingsDialog::on_close, this);
    // Passes the event on by address; the first fill in _finish_dialog_init calls the same method
    // without one.
    Bind(EVT_UPDATE_DEVICES, [this](UpdateDevicesEvent& event) { _refresh_device_menus(&event); });
}

// Builds the page from top to bottom, binds the controls, and only then applies the start mode,
// since the mode methods work on controls that must exist by then. It runs inside the constructor,
// so the host has to be able to answer input_mode() already.
wxBoxSizer* SettingsDialog::InitUI(wxWindow* panel) {
    auto* main_sizer = new wxBoxSizer(wxVERTICAL);
    wrapped_texts_ = std::make_unique<TextWrapper>(panel, _MARGIN);
    main_sizer->Add(_section_heading(panel, "Setup"), 0, wxBOTTOM, 4);
    info_text = muted_text(panel, "");
    // The label starts out empty but is registered at once with its preferred width of 640 px.
    wrapped_texts_->set(info_text, "", 640);
    main_sizer->Add(info_text, 0, wxEXPAND | wxBOTTOM, _SECTION_GAP);

    main_sizer->Add(_section_heading(panel, "Input source"), 0, wxBOTTOM, 6);
    // wxRB_GROUP opens a new group, and the two radio buttons created next join it, which makes
    // the three exclusive. Another radio button created in between would become part of the
    // choice.
    mode_device = new wxRadioButton(panel, wxID_ANY, "Audio device / virtual cable",
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    mode_app = new wxRadioButton(
        panel, wxID_ANY, utf8("Application (process loopback \u2014 PulseAudio or PipeWire)"));
    mode_all = new wxRadioButton(panel, wxID_ANY, "All PC audio except Velmora (process loopback)");
    main_sizer->Add(mode_device, 0, wxBOTTOM, 4);
    main_sizer->Add(mode_app, 0, wxBOTTOM, 4);
    main_sizer->Add(mode_all, 0, wxBOTTOM, 4);
    // The loopback choices stay visible but disabled, with a note that says why. The same check is
    // repeated for the start mode below, so that a disabled radio button does not end up selected.
    if (!loopback_supported_()) {
        mode_app->Disable();
        mode_all->Disable();
        auto* note = muted_text(panel, "");
        wrapped_texts_->set(note,
                            "Process loopback unavailable on this system (needs PulseAudio, or "
                            "PipeWire with pipewire-pulse). Use a virtual cable.",
                            640);
        main_sizer->Add(note, 0, wxTOP | wxBOTTOM, 4);
    }
    main_sizer->AddSpacer(_SECTION_GAP);

    app_heading = _section_heading(panel, "Source application");
    main_sizer->Add(app_heading, 0, wxBOTTOM, 6);
    auto* app_row = new wxBoxSizer(wxHORIZONTAL);
    // wxCB_READONLY limits the user to picking from the list; the same goes for both device menus.
    process_menu = new wxComboBox(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxCB_READONLY);
    refresh_btn = new wxButton(panel, wxID_ANY, "Refresh");
    app_row->Add(process_menu, 1, wxEXPAND | wxRIGHT, 8);
    app_row->Add(refresh_btn, 0);
    main_sizer->Add(app_row, 0, wxEXPAND | wxBOTTOM, 4);
    process_note = new wxStaticText(panel, wxID_ANY, "");
    _set_muted(process_note);
    main_sizer->Add(process_note, 0, wxBOTTOM, _SECTION_GAP);

    main_sizer->Add(_section_heading(panel, "Audio devices"), 0, wxBOTTOM, 6);
    // Three rows and two columns, 8 px between rows and 12 px between columns. The sizer fills row
    // by row, so the order of the Add calls decides which label stands beside which control. Only
    // the second column grows with the window.
    auto* grid = new wxFlexGridSizer(3, 2, 8, 12);
    grid->AddGrowableCol(1, 1);
    input_label = new wxStaticText(panel, wxID_ANY, "Input");
    input_device_menu = new wxComboBox(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                       nullptr, wxCB_READONLY);
    output_device_menu = new wxComboBox(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                        nullptr, wxCB_READONLY);
    channel_info_label = muted_text(panel, utf8(std::string(NO_CHANNEL_SUMMARY)));
    grid->Add(input_label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(input_device_menu, 0, wxEXPAND);
    grid->Add(new wxStaticText(panel, wxID_ANY, "Output"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(output_device_menu, 0, wxEXPAND);
    grid->Add(muted_text(panel, "Channels"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(channel_info_label, 0, wxEXPAND);
    main_sizer->Add(grid, 0, wxEXPAND | wxBOTTOM, _SECTION_GAP);

    main_sizer->Add(_section_heading(panel, "Delay (filler audio)"), 0, wxBOTTOM, 6);
    auto* filler_row = new wxBoxSizer(wxHORIZONTAL);
    auto* select_file = new wxButton(panel, wxID_ANY, utf8("Select File\u2026"));
    auto* filler_meta = new wxBoxSizer(wxVERTICAL);
    filler_file_label = muted_text(panel, "File: No file selected");
    delay_duration_label = new wxStaticText(panel, wxID_ANY, "Delay: 0.00 Seconds");
    // Takes its size from the desktop's normal font, so only the weight sets it apart from the
    // text around it.
    delay_duration_label->SetFont(_font(wxNORMAL_FONT->GetPointSize(), wxFONTWEIGHT_BOLD));
    filler_meta->Add(filler_file_label, 0, wxBOTTOM, 2);
    filler_meta->Add(delay_duration_label, 0);
    filler_row->Add(select_file, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    filler_row->Add(filler_meta, 1, wxEXPAND);
    main_sizer->Add(filler_row, 0, wxEXPAND | wxBOTTOM, _SECTION_GAP);

    main_sizer->Add(_section_heading(panel, "Audit Trail"), 0, wxBOTTOM, 4);
    auto* audit_note = muted_text(panel, "");
    wrapped_texts_->set(audit_note,
                        "Each DUMP saves the previous 60 seconds of input as a WAV "
                        "(DUMP_YYYYMMDD_HHMMSS.wav).",
                        640);
    main_sizer->Add(audit_note, 0, wxBOTTOM, 6);
    auto* audit_row = new wxBoxSizer(wxHORIZONTAL);
    auto* choose_folder_button = new wxButton(panel, wxID_ANY, utf8("Choose Folder\u2026"));
    audit_folder_label = muted_text(panel, "");
    audit_row->Add(choose_folder_button, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    audit_row->Add(audit_folder_label, 1, wxEXPAND);
    main_sizer->Add(audit_row, 0, wxEXPAND);

    // One handler serves the three radio buttons, and the two device menus below likewise share
    // one.
    for (wxRadioButton* radio : {mode_device, mode_app, mode_all}) {
        radio->Bind(wxEVT_RADIOBUTTON, &SettingsDialog::on_mode_changed, this);
    }
    input_device_menu->Bind(wxEVT_COMBOBOX, &SettingsDialog::on_device_selected, this);
    output_device_menu->Bind(wxEVT_COMBOBOX, &SettingsDialog::on_device_selected, this);
    process_menu->Bind(wxEVT_COMBOBOX, &SettingsDialog::on_process_selected, this);
    refresh_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { _refresh_process_menu(); });
    select_file->Bind(wxEVT_BUTTON, &SettingsDialog::on_select_file, this);
    choose_folder_button->Bind(wxEVT_BUTTON, &SettingsDialog::on_choose_audit_folder, this);

    // Start mode: a loopback mode that this system cannot run opens as device mode.
    INPUT_MODE_DEVICE = std::string(velmora::INPUT_MODE_DEVICE);
    // Inside the class the bare name means the member, so the namespace constant of the same name
    // needs its velmora:: prefix. These members must be filled before the comparisons below and
    // before _finish_dialog_init reads them.
    INPUT_MODE_APPLICATION = std::string(velmora::INPUT_MODE_APPLICATION);
    INPUT_MODE_ALL_PC = std::string(velmora::INPUT_MODE_ALL_PC);
    std::string mode = parent_frame.input_mode();
    // A mode string that matches none of the three, an empty one included, opens as device mode.
    if (mode != INPUT_MODE_DEVICE && mode != INPUT_MODE_APPLICATION && mode != INPUT_MODE_ALL_PC) {
        mode = INPUT_MODE_DEVICE;
    }
    // Changes only the local copy that the radio buttons and the visible controls follow; the
    // host's own mode is left as it is.
    if (mode != INPUT_MODE_DEVICE && !loopback_supported_()) {
        mode = INPUT_MODE_DEVICE;
    }
    _set_mode_radios(mode);
    _show_mode_controls(mode);
    _refresh_audit_folder_label();
    return main_sizer;
}

// Covers a dialog destroyed without passing through on_close. After a normal close this is a
// second stop, so the host's stop_signal_monitor must put up with being called when nothing runs.
// An exception leaving a destructor would end the program, hence the catch.
SettingsDialog::~SettingsDialog() {
    try {
        parent_frame.stop_signal_monitor();
    } catch (...) {
        // A destructor goes on whatever the monitor does.
    }
}

// CallAfter puts the fill off until the event loop gets to it, so that listing processes and
// devices does not hold up this event. Skip lets the toolkit's own dialog initialisation run as
// well.
void SettingsDialog::on_dialog_init(wxInitDialogEvent& event) {
    CallAfter([this] { _finish_dialog_init(); });
    event.Skip();
}

// Runs once per dialog: fills the process and device menus, adjusts the controls to the mode, and
// starts the signal monitor last, so an exception in an earlier step means that no monitor is
// started.
void SettingsDialog::_finish_dialog_init() {
    // A dialog closed before its deferred fill ran is on its way out: a monitor
    // started now would post to it after it is gone.
    if (_init_done || !IsShown() || IsBeingDeleted()) {
        return;
    }
    // Set before the work rather than after it, so a fill that fails is reported once and not
    // repeated by a later init event.
    _init_done = true;
    try {
        _refresh_process_menu();
        _refresh_device_menus();
        _update_mode_ui();
        // Asks the host for its mode, not the radio buttons. The monitor is given this dialog,
        // which is why both on_close and the destructor stop it.
        if (parent_frame.input_mode() == INPUT_MODE_DEVICE) {
            parent_frame.start_signal_monitor(this);
        }
    } catch (const std::exception& e) {
        // Logged before the message box, so the failure is on record even if showing the box
        // throws.
        app_log().exception("Settings dialog init failed");
        // Showing the box may throw too. That is swallowed here, because this method was called
        // from the event loop and has no caller that could handle it.
        try {
            parent_frame.show_message_box(
                std::string("Settings opened but some controls could not be refreshed:\n\n") +
                    e.what(),
                "Settings", wxOK | wxICON_WARNING);
        } catch (...) {
        }
    }
}

// The event is not skipped, so the toolkit's default close handling does not run in addition to
// end_dialog.
void SettingsDialog::on_close(wxEvent&) {
    try {
        parent_frame.stop_signal_monitor();
    } catch (...) {
        // Closing goes on whatever the monitor does.
    }
    // Must come after the monitor is stopped: a dialog shown without a modal loop is destroyed by
    // this call, and the monitor was given a pointer to it.
    end_dialog(this);
}

// The optional path is passed on unchecked, so the host's load_filler_file has to deal with an
// empty one. It also receives the file and delay labels of this page.
void SettingsDialog::on_select_file(wxCommandEvent&) {
    const std::optional<std::string> path = open_file_dialog();
    parent_frame.load_filler_file(path, filler_file_label, delay_duration_label);
}

}  // namespace velmora
