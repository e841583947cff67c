// The start-up's audio and a sound server that answers late: the wait at
// start-up, the stand-in layer meanwhile, and the move to the server once it
// answers, without a restart and without the stand-in layer's names ever
// replacing the saved setup.
#include "audio/audio_backend_factory.h"
#include "platform/sound_server_check.h"
#include "session/audio_session.h"
#include "session/device_pairing.h"
#include "support/app_logging.h"

namespace velmora {

bool AudioSession::wait_at_startup() {
    if (server_watch_.phase() != ServerWatchPhase::waiting) {
        return false;
    }
    // The device lists, the settings and the filler all wait: read now, the
    // stand-in layer's names would be taken for the user's devices.
    server_watch_.enter(ServerWatchPhase::waiting, SoundServerWatch::Clock::now());
    set_status(SOUND_SERVER_WAIT_TEXT);
    app_log().info("Waiting for the sound server");
    server_watch_timer_.start(SERVER_WATCH_TICK_MS);
    return true;
}

void AudioSession::begin_startup() {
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
}

void AudioSession::_wait_for_sound_server(ServerWatchBounds bounds) {
    server_watch_ =
        SoundServerWatch(ServerWatchPhase::waiting, bounds, SoundServerWatch::Clock::now());
}

void AudioSession::_watch_sound_server() {
    const auto now = SoundServerWatch::Clock::now();
    const ServerWatchPhase phase = server_watch_.phase();
    if (phase == ServerWatchPhase::settled) {
        server_watch_timer_.stop();
        return;
    }
    const bool answers =
        server_watch_asks_server(phase) && sound_server_answers && sound_server_answers();
    const bool running = stream != nullptr && stream->is_active();
    switch (server_watch_.next(now, answers, running)) {
        case ServerWatchAction::none:
            return;
        case ServerWatchAction::start_on_stand_in:
            app_log().warning(
                "No sound server answered at start-up: the devices are PortAudio's for now; the "
                "saved devices and input mode are kept, and the audio moves to the server when "
                "it answers");
            server_watch_.enter(ServerWatchPhase::stand_in, now);
            server_watch_timer_.start(STAND_IN_WATCH_TICK_MS);
            listener_.session_run_startup_steps();
            return;
        case ServerWatchAction::switch_to_server:
            // The open dialog lists the stand-in layer's devices and its signal
            // monitor reads them: the move waits until it has closed.
            if (!listener_.session_may_replace_backend()) {
                return;
            }
            if (!_use_server_backend()) {
                return;
            }
            server_watch_.enter(ServerWatchPhase::saved_devices_pending, now);
            server_watch_timer_.start(SERVER_WATCH_TICK_MS);
            if (phase == ServerWatchPhase::waiting) {
                listener_.session_run_startup_steps();
            } else {
                _start_audio_on_server();
            }
            return;
        case ServerWatchAction::retry_saved_devices:
            _start_audio_on_server();
            return;
        case ServerWatchAction::search_devices:
            app_log().warning("The saved audio devices did not appear on the sound server");
            server_watch_.enter(ServerWatchPhase::settled, now);
            _start_audio_on_server();
            return;
    }
}

bool AudioSession::_use_server_backend() {
    std::unique_ptr<AudioBackend> server;
    try {
        server = open_server_backend ? open_server_backend() : nullptr;
    } catch (const std::exception& e) {
        app_log().warning("The sound server answers but cannot be used yet: %s", e.what());
        return false;
    }
    if (!server) {
        return false;
    }
    // Nothing of the stand-in layer may outlive it: no stream, no device index.
    stop_stream();
    backend_ = std::move(server);
    input_device_index.reset();
    output_device_index.reset();
    app_log().info("The sound server answered: the audio moves to it");
    return true;
}

void AudioSession::_start_audio_on_server() {
    if (!settings_loaded_) {
        return;
    }
    repopulate_device_menus();
    _show_audio_outcome(_start_saved_audio());
}

bool AudioSession::_saved_setup_listed() const {
    const bool output = device_index_of(output_devices, saved_output_name).has_value();
    return input_mode == INPUT_MODE_DEVICE
               ? output && device_index_of(input_devices, saved_input_name).has_value()
               : output;
}

bool AudioSession::_start_saved_audio() {
    const SilentAudioErrors silent(_silent_audio_errors);
    const bool nothing_saved = !setup_was_saved_;
    if (server_watch_.phase() == ServerWatchPhase::saved_devices_pending &&
        !_saved_setup_listed()) {
        if (!nothing_saved) {
            return false;  // the next look tries again, without a failed start each time
        }
        server_watch_.enter(ServerWatchPhase::settled, SoundServerWatch::Clock::now());
    }
    if (apply_audio_configuration()) {
        if (server_watch_.phase() == ServerWatchPhase::saved_devices_pending) {
            server_watch_.enter(ServerWatchPhase::settled, SoundServerWatch::Clock::now());
        }
        return true;
    }
    if (audio_lost()) {
        // A saved application that does not run yet is waited for: a device
        // found in its place would put other audio on air and be saved over
        // the operator's choice.
        return false;
    }
    switch (server_watch_.phase()) {
        case ServerWatchPhase::settled:
            return _auto_find_working_devices();
        case ServerWatchPhase::waiting:
        case ServerWatchPhase::stand_in:
            // A first run has no setup to lose; a saved one waits for the server.
            return nothing_saved && _auto_find_working_devices();
        case ServerWatchPhase::saved_devices_pending:
            return false;
    }
    return false;
}

void AudioSession::_show_audio_outcome(bool ready) {
    if (ready || audio_lost()) {
        // A loopback start's own line stays: it names what is captured, or
        // what is waited for.
        if (ready && input_mode == INPUT_MODE_DEVICE) {
            set_status(audio_ready_status(saved_input_name, saved_output_name));
        }
    } else if (server_watch_.phase() == ServerWatchPhase::saved_devices_pending ||
               server_watch_.phase() == ServerWatchPhase::stand_in) {
        set_status(SOUND_SERVER_WAIT_TEXT);
    } else if (feedback_refused) {
        set_status(feedback_status(*feedback_refused));
    } else {
        set_status("Ready. Open Settings to choose audio devices.");
    }
}

}  // namespace velmora
