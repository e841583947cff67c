/*
 * Forwards the settings dialog's calls to the main window frame or its session and keeps no
 * settings of its own. The plain field accessors hand out references into the session, so a write
 * through one changes the live setting at once, before anything is applied or saved. The signal
 * status and the filler labels are instead built as values on each call, so the caller must ask
 * again to see a change.
 */
#include "app/frame_settings_host.h"

#include "app/label_format.h"
#include "app/velmora.h"

namespace velmora {

std::string& FrameSettingsHost::input_mode() {
    return frame_.session().input_mode;
}
std::string& FrameSettingsHost::saved_input_name() {
    return frame_.session().saved_input_name;
}
std::string& FrameSettingsHost::saved_output_name() {
    return frame_.session().saved_output_name;
}
int& FrameSettingsHost::source_pid() {
    return frame_.session().source_pid;
}
std::string& FrameSettingsHost::source_process_name() {
    return frame_.session().source_process_name;
}
std::string& FrameSettingsHost::source_process_script() {
    return frame_.session().source_process_script;
}
std::string& FrameSettingsHost::audit_trail_folder() {
    return frame_.session().audit_trail_folder;
}

// This is the session's own list, not a copy, so iterators into it do not survive the session
// refilling it.
const std::vector<DeviceRecord>& FrameSettingsHost::full_input_devices() const {
    return frame_.session().full_input_devices;
}

const std::vector<DeviceRecord>& FrameSettingsHost::full_output_devices() const {
    return frame_.session().full_output_devices;
}

std::map<int, bool> FrameSettingsHost::device_signal_status() const {
    return frame_.session().device_signal_status.snapshot();
}

std::optional<std::pair<std::string, std::string>> FrameSettingsHost::filler_labels() const {
    // An unset path and an empty one both count as no filler. The unset test has to come first,
    // because the second test dereferences the optional.
    if (!frame_.session().FILLER_AUDIO_FILE_PATH ||
        frame_.session().FILLER_AUDIO_FILE_PATH->empty()) {
        return std::nullopt;
    }
    // A path of /audio/news.wav with a delay of 7 gives "File: news.wav" and "Delay: 7.00
    // Seconds".
    return std::pair{file_label_text(*frame_.session().FILLER_AUDIO_FILE_PATH),
                     delay_label_text(frame_.session().DELAY_SECONDS)};
}

bool FrameSettingsHost::audio_running() const {
    // Before a stream exists the pointer is null, which counts as not running.
    return frame_.session().stream && frame_.session().stream->is_active();
}

bool FrameSettingsHost::apply_audio_configuration() {
    return frame_.session().apply_audio_configuration();
}
void FrameSettingsHost::save_settings() {
    frame_.session().save_settings();
}
void FrameSettingsHost::on_reset_clicked() {
    frame_.session().on_reset_clicked();
}

void FrameSettingsHost::load_filler_file(const std::optional<std::string>& path,
                                         wxStaticText* label_widget,
                                         wxStaticText* duration_widget) {
    frame_.load_filler_file(path, label_widget, duration_widget);
}

void FrameSettingsHost::start_signal_monitor(wxEvtHandler* dialog_window) {
    frame_.start_signal_monitor(dialog_window);
}

void FrameSettingsHost::stop_signal_monitor() {
    frame_.stop_signal_monitor();
}

void FrameSettingsHost::show_message_box(const std::string& text, const std::string& title,
                                         long style) {
    frame_.show_message_box(text, title, style);
}

}  // namespace velmora
