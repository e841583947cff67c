// What happens when the device goes and comes back: the meter tick notices a
// stream that died or stopped delivering, or an application source that ended;
// the session shows it and lets go of the dead stream, and a timer reopens the
// same two devices, by name, when they come back (a loopback mode's return,
// the source application found again, is in source_following.cpp).
#include "session/audio_session.h"
#include "session/device_pairing.h"
#include "session/source_status.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

constexpr char NO_AUDIO_REASON[] = "no audio from the devices";

}  // namespace

void AudioSession::_check_stream_health() {
    _notice_reported_loss();
    if (stream && watchdog_sees_loss(watchdog_, callback_blocks_.load(std::memory_order_relaxed),
                                     steady_clock_seconds(), stream_silence_limit_seconds)) {
        _on_audio_lost(NO_AUDIO_REASON);
    }
}

void AudioSession::_notice_reported_loss() {
    try {
        if (stream) {
            std::string reason = stream->lost_reason();
            if (reason.empty() && loopback_capture) {
                // A capture that ended after its start (the sound server went
                // away) leaves the output playing silence: that is a loss too.
                if (const auto failure = loopback_capture->last_error()) {
                    reason = "loopback capture ended (" + *failure + ")";
                }
            }
            // So does a captured program that ended: its next start has
            // another process id, which this capture would never hear.
            if (reason.empty() && loopback_capture && input_mode == INPUT_MODE_APPLICATION &&
                source_pid > 0 &&
                !source_process_runs(static_cast<std::uint32_t>(source_pid), source_identity(),
                                     source_lookup)) {
                reason = SOURCE_ENDED_REASON;
            }
            if (!reason.empty()) {
                _on_audio_lost(reason);
            }
        }
    } catch (const std::exception&) {
        app_log().exception("Audio loss check failed");
    }
}

void AudioSession::_on_audio_lost(const std::string& reason) {
    app_log().error("Audio lost: %s", reason);
    lost_audio_reason = reason;
    last_retry_failure_.clear();
    // The engine's recording keeps what came before the loss; with the delay
    // reset and DUMP disarmed, nothing dumps it as if it were current.
    _close_stream(false);
    _reset_delay_state(true);
    listener_.session_audio_lost();
    if (reason == SOURCE_ENDED_REASON) {
        // The capture of a process that has ended would only ever give
        // silence: it goes now, not at the next start.
        stop_stream();
        _wait_for_source(reason, 0);
        return;
    }
    waiting_for_source_ = false;
    set_status("Audio lost: " + reason + ". Reconnecting...");
    reconnect_timer_.start(RECONNECT_INTERVAL_MS);
}

void AudioSession::_retry_lost_audio() {
    if (!audio_lost()) {
        reconnect_timer_.stop();
        return;
    }
    if (input_mode != INPUT_MODE_DEVICE && !saved_output_name.empty()) {
        _retry_lost_loopback();
        return;
    }
    if (input_mode != INPUT_MODE_DEVICE || saved_input_name.empty() || saved_output_name.empty()) {
        // The configuration was reset or changed meanwhile: nothing to return to.
        _end_audio_loss();
        app_log().info("Audio reconnect ended: no devices chosen");
        return;
    }
    const SilentAudioErrors silent(_silent_audio_errors);
    const std::optional<std::string> failure = _reopen_saved_devices();
    if (failure) {
        if (*failure != last_retry_failure_) {
            app_log().warning("Audio reconnect failed: %s", *failure);
            last_retry_failure_ = *failure;
        }
        return;
    }
    set_status(audio_ready_status(saved_input_name, saved_output_name));
    app_log().info("Audio reconnected in=%s out=%s", saved_input_name, saved_output_name);
}

std::optional<std::string> AudioSession::_reopen_saved_devices() {
    try {
        _scan_devices();
    } catch (const std::exception& e) {
        return std::string("no device list: ") + e.what();
    }
    // Found again by the name it was saved under: a twin that came or went
    // meanwhile changes the listed names, never which device is meant.
    saved_input_name = _listed_device_name(saved_input_name, "input");
    saved_output_name = _listed_device_name(saved_output_name, "output");
    const std::optional<int> input = device_index_of(input_devices, saved_input_name);
    if (!input) {
        return "input \"" + saved_input_name + "\" not present";
    }
    const std::optional<int> output = device_index_of(output_devices, saved_output_name);
    if (!output) {
        return "output \"" + saved_output_name + "\" not present";
    }
    input_device_index = input;
    output_device_index = output;
    try {
        _open_stream();
    } catch (const std::exception& e) {
        return std::string("reopen failed: ") + e.what();
    }
    return std::nullopt;
}

void AudioSession::_end_audio_loss() {
    reconnect_timer_.stop();
    lost_audio_reason.clear();
    last_retry_failure_.clear();
    waiting_for_source_ = false;
}

}  // namespace velmora
