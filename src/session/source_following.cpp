// Following the source application: in the application mode the capture
// belongs to one program, found by its identity (its executable and, for an
// interpreter, its script). While it does not run, or several programs fit
// it, nothing is captured in its place; the retries look for it again and the
// capture starts afresh on the new process once it runs.
#include "session/audio_session.h"
#include "session/source_status.h"
#include "support/app_logging.h"

namespace velmora {

void AudioSession::_wait_for_source(const std::string& reason, std::size_t matches) {
    const std::string status =
        source_waiting_status(reason, identity_display_name(source_identity()), matches);
    if (!waiting_for_source_ || status != last_retry_failure_) {
        app_log().warning("%s", status);
    }
    waiting_for_source_ = true;
    lost_audio_reason = reason;
    last_retry_failure_ = status;
    set_status(status);
    if (!reconnect_timer_.running()) {
        reconnect_timer_.start(RECONNECT_INTERVAL_MS);
    }
}

void AudioSession::_retry_lost_loopback() {
    // Only with a server that answers: a capture start against a hung one
    // would hold the GUI thread for the capture's whole start time.
    if (!_loopback_available()) {
        return;
    }
    if (waiting_for_source_ && input_mode == INPUT_MODE_APPLICATION) {
        // Looked for before anything is opened: most retries find nothing,
        // and those stay quiet.
        const SourceSearch found =
            find_source_process(source_pid, source_identity(), source_lookup);
        if (!found.pid) {
            _wait_for_source(lost_audio_reason, found.matches);
            return;
        }
    }
    const SilentAudioErrors silent(_silent_audio_errors);
    try {
        _scan_devices();
    } catch (const std::exception&) {
        return;
    }
    const std::string lost_status = "Audio lost: " + lost_audio_reason + ". Reconnecting...";
    if (start_loopback_stream()) {
        app_log().info("Audio reconnected mode=%s out=%s", input_mode, saved_output_name);
    } else if (!waiting_for_source_) {
        set_status(lost_status);
    }
}

}  // namespace velmora
