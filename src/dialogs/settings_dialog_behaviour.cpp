// The settings dialog's behaviour: the input modes, the device and
// application lists, picks written into the main window and applied at once,
// Reset Defaults, the folder and file choosers and the channel summary.
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/scrolwin.h>

#include "dialogs/folder_check.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/settings_rules.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

wxString utf8(const std::string& text) {
    return wxString::FromUTF8(text);
}

// A failure inside a handler ends that handler only: logged with its trace,
// the dialog stays open, and what was written before stays written.
template <typename Body>
void guarded(const char* what, Body&& body) {
    try {
        body();
    } catch (const std::exception&) {
        app_log().exception("%s failed", what);
    }
}

// Replaces a list's entries and selection; nothing when both are unchanged,
// so the monitor's ticks do not disturb a list the user is looking at.
void fill_combo(wxComboBox* combo, const std::vector<std::string>& labels,
                std::optional<std::size_t> selection) {
    wxArrayString items;
    for (const std::string& label : labels) {
        items.Add(utf8(label));
    }
    const int wanted = selection ? static_cast<int>(*selection) : wxNOT_FOUND;
    if (combo->GetStrings() == items && combo->GetSelection() == wanted) {
        return;
    }
    combo->Set(items);
    if (selection) {
        combo->SetSelection(wanted);
    } else {
        combo->SetValue("");
    }
}

std::string shown_text(const wxComboBox* combo) {
    return combo->GetValue().utf8_string();
}

}  // namespace

std::optional<std::string> SettingsDialog::open_folder_dialog(const std::string& start) {
    wxDirDialog chooser(this, "Choose Audit Trail folder", utf8(start), wxDD_DEFAULT_STYLE);
    if (chooser.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    return chooser.GetPath().utf8_string();
}

namespace {}  // namespace

std::string SettingsDialog::_current_mode() const {
    if (mode_app->GetValue()) {
        return INPUT_MODE_APPLICATION;
    }
    if (mode_all->GetValue()) {
        return INPUT_MODE_ALL_PC;
    }
    return INPUT_MODE_DEVICE;
}

void SettingsDialog::_set_mode_radios(const std::string& mode) {
    // Setting a radio button from code raises no event. A loopback mode that
    // this system cannot run (its button disabled) is never selected.
    if (mode == INPUT_MODE_APPLICATION && mode_app->IsEnabled()) {
        mode_app->SetValue(true);
    } else if (mode == INPUT_MODE_ALL_PC && mode_all->IsEnabled()) {
        mode_all->SetValue(true);
    } else {
        mode_device->SetValue(true);
    }
}

void SettingsDialog::_setup_help_text(const std::string& mode) {
    wrapped_texts_->set(info_text, utf8(mode_help_text(mode)), 660);
}

void SettingsDialog::_show_mode_controls(const std::string& mode) {
    _setup_help_text(mode);
    input_label->Show(mode == INPUT_MODE_DEVICE);
    input_device_menu->Show(mode == INPUT_MODE_DEVICE);
    app_heading->Show(mode == INPUT_MODE_APPLICATION);
    process_menu->Show(mode == INPUT_MODE_APPLICATION);
    refresh_btn->Show(mode == INPUT_MODE_APPLICATION);
    process_note->Show(mode == INPUT_MODE_APPLICATION && !process_note->GetLabel().empty());
}

void SettingsDialog::_lay_out_body() {
    // The body sits in a scrolled window: lay it out, then let the scroll
    // area follow its new height.
    wxWindow* body = input_label->GetParent();
    body->Layout();
    if (auto* scroll = dynamic_cast<wxScrolledWindow*>(body->GetParent())) {
        scroll->FitInside();
    }
    Layout();
}

void SettingsDialog::_update_mode_ui() {
    const std::string mode = _current_mode();
    parent_frame.input_mode() = mode;
    _show_mode_controls(mode);
    _lay_out_body();
    if (mode == INPUT_MODE_DEVICE) {
        parent_frame.start_signal_monitor(this);
    } else {
        parent_frame.stop_signal_monitor();
    }
}

void SettingsDialog::on_mode_changed(wxCommandEvent& event) {
    guarded("on_mode_changed", [&] {
        const std::optional<RunningNames> running = running_names();
        _update_mode_ui();
        _apply_configuration(running);
    });
    event.Skip();
}

void SettingsDialog::on_reset(wxCommandEvent& event) {
    guarded("on_reset", [&] {
        parent_frame.on_reset_clicked();
        _set_mode_radios(INPUT_MODE_DEVICE);
        _refresh_process_menu();
        _refresh_device_menus();
        _update_mode_ui();
        _refresh_audit_folder_label();
    });
    event.Skip();
}

void SettingsDialog::_refresh_audit_folder_label() {
    wrapped_texts_->set(audit_folder_label,
                        utf8(audit_folder_label_text(parent_frame.audit_trail_folder())), 520);
}

void SettingsDialog::on_choose_audit_folder(wxCommandEvent& event) {
    bool chosen = false;
    guarded("on_choose_audit_folder", [&] {
        const std::optional<std::string> folder =
            choose_folder ? choose_folder(parent_frame.audit_trail_folder())
                          : open_folder_dialog(parent_frame.audit_trail_folder());
        if (!folder) {
            return;
        }
        chosen = true;
        // Said now, not when the next DUMP finds it out: a folder that cannot
        // take a file would lose that DUMP's recording. The folder in use stays.
        if (const std::optional<std::string> problem = folder_write_problem(*folder)) {
            parent_frame.show_message_box(audit_folder_error_text(*folder, *problem),
                                          "Audit Trail Folder", wxOK | wxICON_ERROR);
            return;
        }
        parent_frame.audit_trail_folder() = *folder;
        _refresh_audit_folder_label();
        parent_frame.save_settings();
    });
    if (chosen) {
        event.Skip();
    }
}

void SettingsDialog::_refresh_process_menu() {
    CandidateListing listing;
    try {
        listing = loopback_supported_()
                      ? processes_()
                      : CandidateListing{{}, std::string(CAPTURE_UNAVAILABLE_TEXT)};
    } catch (const std::exception&) {
        app_log().exception("list_candidate_processes failed");
        listing = {};
    }
    _process_choices = std::move(listing.records);
    wxArrayString labels;
    for (const ProcessRecord& record : _process_choices) {
        labels.Add(utf8(record.label));
    }
    process_menu->Set(labels);
    process_note->SetLabel(utf8(listing.note));
    process_note->Show(_current_mode() == INPUT_MODE_APPLICATION && !listing.note.empty());
    Layout();

    const std::optional<std::size_t> selected = saved_source_choice(
        _process_choices, parent_frame.source_pid(),
        {parent_frame.source_process_name(), parent_frame.source_process_script()});
    if (selected &&
        static_cast<int>(_process_choices[*selected].pid) != parent_frame.source_pid()) {
        // Found again by its identity (its id changed since it was saved):
        // the main window learns the new id; nothing is applied.
        parent_frame.source_pid() = static_cast<int>(_process_choices[*selected].pid);
    }
    if (selected) {
        process_menu->SetSelection(static_cast<int>(*selected));
    } else {
        process_menu->SetValue("");
    }
}

void SettingsDialog::_refresh_device_menus(wxCommandEvent* event) {
    guarded("_refresh_device_menus", [&] {
        if (event == nullptr) {
            const std::string mode = parent_frame.input_mode();
            _set_mode_radios(mode.empty() ? INPUT_MODE_DEVICE : mode);
            _setup_help_text(_current_mode());
        }
        const DeviceMenus menus = build_device_menus(
            _current_mode() == INPUT_MODE_DEVICE, parent_frame.saved_input_name(),
            parent_frame.saved_output_name(), parent_frame.full_input_devices(),
            parent_frame.full_output_devices(), parent_frame.device_signal_status());
        fill_combo(output_device_menu, menus.output_labels, menus.output_selection);
        fill_combo(input_device_menu, menus.input_labels, menus.input_selection);
        if (event == nullptr) {
            if (const auto labels = parent_frame.filler_labels()) {
                filler_file_label->SetLabel(utf8(labels->first));
                delay_duration_label->SetLabel(utf8(labels->second));
            }
        }
        update_channel_info();
    });
    if (event != nullptr) {
        event->Skip();
    }
}

void SettingsDialog::on_process_selected(wxCommandEvent& event) {
    guarded("on_process_selected", [&] {
        const std::optional<RunningNames> running = running_names();
        const std::string label = shown_text(process_menu);
        for (const ProcessRecord& record : _process_choices) {
            if (record.label == label) {
                parent_frame.source_pid() = static_cast<int>(record.pid);
                parent_frame.source_process_name() = record.name;
                parent_frame.source_process_script() = record.script;
                break;
            }
        }
        _apply_configuration(running);
    });
    event.Skip();
}

void SettingsDialog::on_device_selected(wxCommandEvent& event) {
    guarded("on_device_selected", [&] {
        const std::optional<RunningNames> running = running_names();
        const std::string input = cut_input_name(shown_text(input_device_menu));
        if (_current_mode() == INPUT_MODE_DEVICE) {
            parent_frame.saved_input_name() = input;
        }
        parent_frame.saved_output_name() = shown_text(output_device_menu);
        _refresh_device_menus();
        _apply_configuration(running);
    });
    event.Skip();
}

std::optional<SettingsDialog::RunningNames> SettingsDialog::running_names() const {
    if (!parent_frame.audio_running()) {
        return std::nullopt;
    }
    return RunningNames{parent_frame.saved_input_name(), parent_frame.saved_output_name()};
}

void SettingsDialog::_apply_configuration() {
    _apply_configuration(running_names());
}

void SettingsDialog::_apply_configuration(const std::optional<RunningNames>& running) {
    const std::string mode = _current_mode();
    parent_frame.input_mode() = mode;
    parent_frame.saved_output_name() = shown_text(output_device_menu);
    if (mode == INPUT_MODE_DEVICE) {
        parent_frame.saved_input_name() = cut_input_name(shown_text(input_device_menu));
    }
    const bool incomplete = parent_frame.saved_output_name().empty() ||
                            (mode == INPUT_MODE_DEVICE && parent_frame.saved_input_name().empty());
    if (incomplete && running) {
        // Nothing new can start, so the audio that runs goes on: its names
        // stay saved (or the next save would forget the configuration on
        // air), and applying them again would only restart it.
        parent_frame.saved_input_name() = running->input;
        parent_frame.saved_output_name() = running->output;
        _refresh_device_menus();
        return;
    }
    if (!parent_frame.apply_audio_configuration() && running && mode == INPUT_MODE_DEVICE &&
        parent_frame.audio_running()) {
        // Refused before anything was stopped (a pair that would feed the
        // output back into itself): the audio on air goes on under its names.
        parent_frame.saved_input_name() = running->input;
        parent_frame.saved_output_name() = running->output;
        _refresh_device_menus();
    }
}

std::optional<std::string> SettingsDialog::open_file_dialog() {
    if (choose_file) {
        return choose_file();
    }
    wxFileDialog chooser(this, "Select an audio file", "", "",
                         "Audio Files (*.wav;*.mp3;*.flac)|*.wav;*.mp3;*.flac",
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() == wxID_CANCEL) {
        return std::nullopt;
    }
    return chooser.GetPath().utf8_string();
}

void SettingsDialog::update_channel_info() {
    try {
        const std::string mode = _current_mode();
        const bool loopback = mode != INPUT_MODE_DEVICE;
        const std::string output_text = shown_text(output_device_menu);
        std::string summary(NO_CHANNEL_SUMMARY);
        if (!output_text.empty()) {
            const DeviceRecord* output =
                find_device(parent_frame.full_output_devices(), output_text);
            const DeviceRecord* input = nullptr;
            if (!loopback) {
                const std::string input_name = cut_input_name(shown_text(input_device_menu));
                if (input_name.empty()) {
                    return;  // the summary keeps what it showed
                }
                input = find_device(parent_frame.full_input_devices(), input_name);
            }
            if (const std::optional<int> channels = summary_channels(loopback, input, output)) {
                summary = channel_summary_text(*channels, loopback);
            }
        }
        channel_info_label->SetLabel(utf8(summary));
    } catch (const std::exception&) {
        channel_info_label->SetLabel(utf8(std::string(NO_CHANNEL_SUMMARY)));
    }
}

}  // namespace velmora
