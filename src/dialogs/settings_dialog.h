// The modal settings window: input source (three input modes), source
// application, input and output device with live signal tags, filler file
// and Audit Trail folder. Every value lives on the main window (`parent_frame`):
// each pick is written there and applied at once; Save only stores them.
#pragma once

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/candidate_processes.h"
#include "dialogs/settings_host.h"
#include "dialogs/text_wrapper.h"

namespace velmora {

class UpdateDevicesEvent;

class SettingsDialog : public wxDialog {
  public:
    // The applications offered as the source; the real listing by default.
    using ProcessLister = std::function<CandidateListing()>;
    // Whether the loopback modes are available; the running system by default.
    using LoopbackCheck = std::function<bool()>;

    // Builds the whole window, hidden, with no list filled yet. `parent` is
    // the main window's frame and `host` its settings side. Throws what a
    // step of the construction throws.
    SettingsDialog(wxWindow* parent, SettingsHost& host, ProcessLister processes = {},
                   LoopbackCheck loopback_supported = {});
    // Stops the signal monitor whatever closed the dialog: nothing may post
    // to it once it is gone.
    ~SettingsDialog() override;
    // Closing through on_close stops the signal monitor that posts here;
    // whoever destroys the dialog another way stops it first.

    // --- Window (construction, first fill, closing) ---
    wxBoxSizer* InitUI(wxWindow* panel);
    void on_dialog_init(wxInitDialogEvent& event);
    void _finish_dialog_init();
    void on_close(wxEvent& event);

    // --- Behaviour ---
    std::string _current_mode() const;
    void _set_mode_radios(const std::string& mode);
    void _setup_help_text(const std::string& mode);
    // The help text and the input controls that belong to `mode`.
    void _show_mode_controls(const std::string& mode);
    // Lays the body out again after controls were shown or hidden, and lets
    // the scroll area and the dialog follow its new height.
    void _lay_out_body();
    void _update_mode_ui();
    void on_mode_changed(wxCommandEvent& event);
    void on_reset(wxCommandEvent& event);
    void _refresh_audit_folder_label();
    void on_choose_audit_folder(wxCommandEvent& event);
    void _refresh_process_menu();
    // With an UpdateDevicesEvent, or null for a direct call.
    void _refresh_device_menus(wxCommandEvent* event = nullptr);
    void on_process_selected(wxCommandEvent& event);
    void on_device_selected(wxCommandEvent& event);
    void _apply_configuration();
    std::optional<std::string> open_file_dialog();
    void update_channel_info();

    SettingsHost& parent_frame;
    std::vector<ProcessRecord> _process_choices;
    bool _init_done = false;

    wxButton* save_button = nullptr;
    wxButton* reset_button = nullptr;
    wxButton* close_button = nullptr;
    wxStaticText* info_text = nullptr;
    wxRadioButton* mode_device = nullptr;
    wxRadioButton* mode_app = nullptr;
    wxRadioButton* mode_all = nullptr;
    wxStaticText* app_heading = nullptr;
    wxComboBox* process_menu = nullptr;
    wxStaticText* process_note = nullptr;  // why the list is empty or short
    wxButton* refresh_btn = nullptr;
    wxStaticText* input_label = nullptr;
    wxComboBox* input_device_menu = nullptr;
    wxComboBox* output_device_menu = nullptr;
    wxStaticText* channel_info_label = nullptr;
    wxStaticText* filler_file_label = nullptr;
    wxStaticText* delay_duration_label = nullptr;
    wxStaticText* audit_folder_label = nullptr;
    std::string INPUT_MODE_DEVICE;
    std::string INPUT_MODE_APPLICATION;
    std::string INPUT_MODE_ALL_PC;

    // The choosers, replaceable by tests: a folder (none when cancelled) and
    // a file (none when cancelled).
    std::function<std::optional<std::string>(const std::string& start)> choose_folder;
    std::function<std::optional<std::string>()> choose_file;

  private:
    void size_to_display(wxWindow* parent);
    void bind_events();
    void on_select_file(wxCommandEvent& event);
    std::optional<std::string> open_folder_dialog(const std::string& start);
    // The names that running audio uses, so that a pick that leaves the
    // configuration incomplete does not wipe them (see _apply_configuration).
    struct RunningNames {
        std::string input;
        std::string output;
    };
    std::optional<RunningNames> running_names() const;
    void _apply_configuration(const std::optional<RunningNames>& running);

    ProcessLister processes_;
    LoopbackCheck loopback_supported_;
    // The page's wrapped texts, kept whole at any width of the dialog.
    std::unique_ptr<TextWrapper> wrapped_texts_;
};

}  // namespace velmora
