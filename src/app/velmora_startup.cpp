// The start-up sequence: from a freshly built window to running audio.
#include <filesystem>
#include <system_error>

#include "session/device_pairing.h"
#include "app/label_format.h"
#include "app/resource_paths.h"
#include "session/settings_persistence.h"
#include "session/text_trim.h"
#include "app/velmora.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

constexpr char DEFAULT_FILLER_NAME[] = "7_second_filler.mp3";

bool file_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

bool VelmoraFrame::_load_startup_filler() {
    const std::optional<std::string> saved = FILLER_AUDIO_FILE_PATH;
    if (saved && file_exists(*saved)) {
        load_filler_file(saved);
        return false;
    }
    try {
        // Without a known program folder the name alone would be looked up
        // in whatever folder the program was started from.
        const std::string resource_dir = _resource_dir();
        const std::string default_filler =
            resource_dir.empty()
                ? std::string()
                : (std::filesystem::path(resource_dir) / DEFAULT_FILLER_NAME).string();
        if (!file_exists(default_filler)) {
            return false;
        }
        load_filler_file(default_filler);
        if (!saved || saved->empty() || !filler_audio_data) {
            return false;
        }
        // The saved file may be on a drive that is not there yet: it stays the
        // setting (and is saved as it was) unless the user picks another.
        app_log().warning("Saved filler missing, using the default for this run: %s", *saved);
        FILLER_AUDIO_FILE_PATH = saved;
        return true;
    } catch (const std::exception& e) {
        app_log().warning("Could not load default filler audio: %s", e.what());
        return false;
    }
}

bool VelmoraFrame::_choose_audit_trail_stand_in() {
    audit_trail_stand_in_.reset();
    const std::string saved = trim_whitespace(audit_trail_folder);
    if (saved.empty() || audit_trail_folder_usable(saved)) {
        return false;
    }
    audit_trail_stand_in_ = FolderStandIn{audit_trail_folder, default_audit_trail_folder()};
    return true;
}

std::string VelmoraFrame::audit_trail_folder_in_use() const {
    if (audit_trail_stand_in_ && audit_trail_folder == audit_trail_stand_in_->saved) {
        return audit_trail_stand_in_->in_use;
    }
    return audit_trail_folder;
}

void VelmoraFrame::_startup_sequence() {
    if (server_watch_.phase() == ServerWatchPhase::waiting) {
        // The device lists, the settings and the filler all wait: read now, the
        // stand-in layer's names would be taken for the user's devices.
        server_watch_.enter(ServerWatchPhase::waiting, SoundServerWatch::Clock::now());
        set_status(SOUND_SERVER_WAIT_TEXT);
        app_log().info("Waiting for the sound server");
        server_watch_timer_.Start(SERVER_WATCH_TICK_MS);
        return;
    }
    _run_startup_steps();
}

void VelmoraFrame::_run_startup_steps() {
    set_status("Scanning for audio devices...");
    {
        // Few or no devices without the server is what the status line already
        // says: the log records the failed scan, and no box waits for a click.
        std::optional<SilentAudioErrors> quiet_scan;
        if (server_watch_.on_stand_in()) {
            quiet_scan.emplace(_silent_audio_errors);
        }
        repopulate_device_menus();
    }
    load_settings();
    setup_was_saved_ =
        !saved_input_name.empty() || !saved_output_name.empty() || input_mode != INPUT_MODE_DEVICE;
    const bool folder_stand_in = _choose_audit_trail_stand_in();

    if (needs_device_guess(saved_input_name, saved_output_name, full_input_devices)) {
        saved_input_name = guess_cable_input(full_input_devices);
        try {
            if (auto name = _default_output_name()) {
                saved_output_name = *name;
            }
        } catch (const std::exception& e) {
            app_log().warning("Could not find default output device: %s", e.what());
        }
    }

    bool filler_stand_in = false;
    {
        const SilentAudioErrors deferred(defer_filler_box_);
        filler_stand_in = _load_startup_filler();
    }

    set_status("Loading audio settings...");
    const bool ready = _start_saved_audio();
    const std::optional<std::string> stand_in_note = stand_in_status(
        filler_stand_in ? std::optional<std::string>(DEFAULT_FILLER_NAME) : std::nullopt,
        folder_stand_in ? std::optional<std::string>(audit_trail_stand_in_->in_use) : std::nullopt);
    if (stand_in_note) {
        set_status(*stand_in_note);
    } else {
        _show_audio_outcome(ready);
    }

    // Sent whatever came of the audio; a ping that cannot start costs nothing else.
    try {
        usage_ping_(APP_VERSION, "start");
    } catch (...) {
        app_log().debug_with_failure("telemetry start failed");
    }
    meter_timer_.StartOnce(METER_TICK_MS);
}

}  // namespace velmora
