// The start-up sequence: from a freshly built window to running audio. The
// session does the audio steps; the window adds the filler, the Audit Trail
// folder, the usage ping and the meters.
#include <filesystem>
#include <system_error>

#include "app/label_format.h"
#include "app/resource_paths.h"
#include "app/velmora.h"
#include "session/settings_persistence.h"
#include "session/text_trim.h"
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
    const std::optional<std::string> saved = session_->FILLER_AUDIO_FILE_PATH;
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
        if (!saved || saved->empty() || !session_->filler_audio_data) {
            return false;
        }
        // The saved file may be on a drive that is not there yet: it stays the
        // setting (and is saved as it was) unless the user picks another.
        app_log().warning("Saved filler missing, using the default for this run: %s", *saved);
        session_->FILLER_AUDIO_FILE_PATH = saved;
        return true;
    } catch (const std::exception& e) {
        app_log().warning("Could not load default filler audio: %s", e.what());
        return false;
    }
}

bool VelmoraFrame::_choose_audit_trail_stand_in() {
    audit_trail_stand_in_.reset();
    const std::string& folder = session_->audit_trail_folder;
    const std::string saved = trim_whitespace(folder);
    if (saved.empty() || audit_trail_folder_usable(saved)) {
        return false;
    }
    audit_trail_stand_in_ = FolderStandIn{folder, default_audit_trail_folder()};
    return true;
}

std::string VelmoraFrame::audit_trail_folder_in_use() const {
    const std::string& folder = session_->audit_trail_folder;
    if (audit_trail_stand_in_ && folder == audit_trail_stand_in_->saved) {
        return audit_trail_stand_in_->in_use;
    }
    return folder;
}

void VelmoraFrame::_startup_sequence() {
    if (session_->wait_at_startup()) {
        return;
    }
    _run_startup_steps();
}

void VelmoraFrame::_run_startup_steps() {
    session_->begin_startup();
    const bool folder_stand_in = _choose_audit_trail_stand_in();

    bool filler_stand_in = false;
    {
        const AudioSession::SilentAudioErrors deferred(defer_filler_box_);
        filler_stand_in = _load_startup_filler();
    }

    set_status("Loading audio settings...");
    const bool ready = session_->_start_saved_audio();
    const std::optional<std::string> stand_in_note = stand_in_status(
        filler_stand_in ? std::optional<std::string>(DEFAULT_FILLER_NAME) : std::nullopt,
        folder_stand_in ? std::optional<std::string>(audit_trail_stand_in_->in_use) : std::nullopt);
    if (stand_in_note) {
        set_status(*stand_in_note);
    } else {
        session_->_show_audio_outcome(ready);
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
