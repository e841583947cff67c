// What the settings dialog needs of the main window: its settings fields,
// read and written in place, and the operations that apply, save and reset
// them. The main window implements it; the dialog keeps no setting of its own.
#pragma once

#include <wx/event.h>
#include <wx/stattext.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/device_record.h"

namespace velmora {

class SettingsHost {
  public:
    virtual ~SettingsHost() = default;

    // --- Fields, in place ---
    virtual std::string& input_mode() = 0;
    virtual std::string& saved_input_name() = 0;
    virtual std::string& saved_output_name() = 0;
    virtual int& source_pid() = 0;
    virtual std::string& source_process_name() = 0;
    virtual std::string& source_process_script() = 0;
    virtual std::string& audit_trail_folder() = 0;
    virtual const std::vector<DeviceRecord>& full_input_devices() const = 0;
    virtual const std::vector<DeviceRecord>& full_output_devices() const = 0;
    // One reading of the signal monitor's flags, by device index.
    virtual std::map<int, bool> device_signal_status() const = 0;
    // The two filler labels ("File: …", "Delay: … Seconds") of the loaded
    // filler, or none while no filler is loaded.
    virtual std::optional<std::pair<std::string, std::string>> filler_labels() const = 0;
    // Whether an audio stream runs now.
    virtual bool audio_running() const = 0;

    // --- Operations (each reports its own failures) ---
    virtual bool apply_audio_configuration() = 0;
    virtual void save_settings() = 0;
    virtual void on_reset_clicked() = 0;
    virtual void load_filler_file(const std::optional<std::string>& path,
                                  wxStaticText* label_widget, wxStaticText* duration_widget) = 0;
    virtual void start_signal_monitor(wxEvtHandler* dialog_window) = 0;
    virtual void stop_signal_monitor() = 0;
    // Shows a modal message box (the main window's own, so tests can record it).
    virtual void show_message_box(const std::string& text, const std::string& title,
                                  long style) = 0;
};

}  // namespace velmora
