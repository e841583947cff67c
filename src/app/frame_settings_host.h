// The main window as the settings dialog sees it: its settings fields in
// place and the operations that apply, save and reset them.
#pragma once

#include "dialogs/settings_host.h"

namespace velmora {

// A forward declaration is enough here because only a reference is held; the member bodies need
// the full type.
class VelmoraFrame;

// Holds no copies of settings, so two hosts on the same frame would read and write the same
// values.
class FrameSettingsHost : public SettingsHost {
  public:
    explicit FrameSettingsHost(VelmoraFrame& frame) : frame_(frame) {}

    // This and the other writable accessors are not const, since the caller may assign through the
    // returned reference.
    std::string& input_mode() override;
    std::string& saved_input_name() override;
    std::string& saved_output_name() override;
    int& source_pid() override;
    std::string& source_process_name() override;
    std::string& source_process_script() override;
    std::string& audit_trail_folder() override;
    const std::vector<DeviceRecord>& full_input_devices() const override;
    const std::vector<DeviceRecord>& full_output_devices() const override;
    std::map<int, bool> device_signal_status() const override;
    // The pair holds the file label first and the delay label second.
    std::optional<std::pair<std::string, std::string>> filler_labels() const override;
    bool audio_running() const override;

    bool apply_audio_configuration() override;
    void save_settings() override;
    void on_reset_clicked() override;
    void load_filler_file(const std::optional<std::string>& path, wxStaticText* label_widget,
                          wxStaticText* duration_widget) override;
    void start_signal_monitor(wxEvtHandler* dialog_window) override;
    void stop_signal_monitor() override;
    void show_message_box(const std::string& text, const std::string& title, long style) override;

  private:
    // Not owned: the frame must outlive this host, and a reference cannot be pointed at another
    // frame later.
    VelmoraFrame& frame_;
};

}  // namespace velmora
