// The start-up sequence: from a freshly built window to running audio.
#include <filesystem>
#include <system_error>

#include "app/device_pairing.h"
#include "app/resource_paths.h"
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

void VelmoraFrame::_startup_sequence() {
    set_status("Scanning for audio devices...");
    repopulate_device_menus();
    load_settings();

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

    if (FILLER_AUDIO_FILE_PATH && file_exists(*FILLER_AUDIO_FILE_PATH)) {
        load_filler_file(FILLER_AUDIO_FILE_PATH);
    } else {
        try {
            // Without a known program folder the name alone would be looked up
            // in whatever folder the program was started from.
            const std::string resource_dir = _resource_dir();
            const std::string default_filler =
                resource_dir.empty()
                    ? std::string()
                    : (std::filesystem::path(resource_dir) / DEFAULT_FILLER_NAME).string();
            if (file_exists(default_filler)) {
                load_filler_file(default_filler);
            }
        } catch (const std::exception& e) {
            app_log().warning("Could not load default filler audio: %s", e.what());
        }
    }

    set_status("Loading audio settings...");
    bool ready = false;
    {
        const SilentAudioErrors silent(_silent_audio_errors);
        ready = apply_audio_configuration() || _auto_find_working_devices();
    }
    set_status(ready ? audio_ready_status(saved_input_name, saved_output_name)
                     : "Ready. Open Settings to choose audio devices.");

    // Sent whatever came of the audio; a ping that cannot start costs nothing else.
    try {
        usage_ping_(APP_VERSION, "start");
    } catch (...) {
        app_log().debug_with_failure("telemetry start failed");
    }
    meter_timer_.StartOnce(METER_TICK_MS);
}

}  // namespace velmora
