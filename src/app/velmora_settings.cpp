// The main window's side of the settings store: loading at start-up, saving,
// and Reset Defaults.
#include <wx/msgdlg.h>

#include "app/resource_paths.h"
#include "session/settings_persistence.h"
#include "app/velmora.h"
#include "platform/settings_store.h"

namespace velmora {

SessionSettings VelmoraFrame::settings_fields() const {
    SessionSettings settings;
    settings.saved_input_name = saved_input_name;
    settings.saved_output_name = saved_output_name;
    settings.filler_file_path = FILLER_AUDIO_FILE_PATH;
    settings.input_mode = input_mode;
    settings.source_pid = source_pid;
    settings.source_process_name = source_process_name;
    settings.source_process_script = source_process_script;
    settings.audit_trail_folder = audit_trail_folder;
    return settings;
}

void VelmoraFrame::apply_settings_fields(const SessionSettings& settings) {
    saved_input_name = settings.saved_input_name;
    saved_output_name = settings.saved_output_name;
    FILLER_AUDIO_FILE_PATH = settings.filler_file_path;
    input_mode = settings.input_mode;
    source_pid = settings.source_pid;
    source_process_name = settings.source_process_name;
    source_process_script = settings.source_process_script;
    audit_trail_folder = settings.audit_trail_folder;
}

void VelmoraFrame::load_settings() {
    SessionSettings settings = settings_fields();
    std::optional<std::string> status;
    try {
        status = velmora::load_settings(
            platform::SettingsStore::for_user(), settings, default_audit_trail_folder, [this] {
                // A loopback mode waits for a server that has
                // not answered yet rather than become device mode.
                return server_watch_.on_stand_in() || _loopback_available();
            });
    } catch (const std::exception&) {
        // No home folder, so no store to read.
        status = std::string(SETTINGS_READ_ERROR_TEXT);
    }
    apply_settings_fields(settings);
    settings_loaded_ = true;
    if (status) {
        set_status(*status);
    }
}

void VelmoraFrame::save_settings() {
    try {
        // The free function of the same name does the writing.
        velmora::save_settings(platform::SettingsStore::for_user(), settings_fields(),
                               default_audit_trail_folder);
    } catch (const std::exception& e) {
        show_message_box(save_settings_error_message(e.what()),
                         std::string(SAVE_SETTINGS_ERROR_TITLE), wxOK | wxICON_WARNING);
    }
}

void VelmoraFrame::on_reset_clicked() {
    stop_stream();
    SessionSettings cleared;
    clear_settings(cleared, default_audit_trail_folder);
    apply_settings_fields(cleared);
    DELAY_SECONDS = 0.0;
    filler_audio_data.reset();
    // Leaves the engine without a filler and without a delay line.
    setup_audio_resources();
    set_status(std::string(SETTINGS_RESET_TEXT));
    try {
        write_reset_settings(platform::SettingsStore::for_user(), audit_trail_folder);
    } catch (const std::exception&) {
        // No home folder: nothing to clear, and the configuration in use is cleared already.
    }
}

}  // namespace velmora
