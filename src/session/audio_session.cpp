// The session's life: construction with its engine and audio library, the
// settings that name its devices, the filler and the delay's engine side, the
// meters' levels and the device signal monitor.
#include "session/audio_session.h"

#include "audio/audio_backend_factory.h"
#include "audio/sound_server_channels.h"
#include "platform/settings_store.h"
#include "platform/sound_server_check.h"

namespace velmora {
namespace {

// The engine's own refusal when it has no delay line, the filler checked first as it does.
std::optional<std::string> refusal_without_stream(const std::shared_ptr<const AudioBlock>& filler,
                                                  double delay_seconds) {
    return (delay_seconds > 0.0 && filler) ? "buffer" : "filler";
}

}  // namespace

AudioSession::AudioSession(AudioSessionListener& listener, SessionTimers timers,
                           std::unique_ptr<AudioBackend> backend, EngineCallbacks engine_callbacks,
                           DefaultFolder default_folder)
    : backend_(std::move(backend)),
      audit_trail_folder(default_folder()),
      listener_(listener),
      reconnect_timer_(timers.reconnect),
      server_watch_timer_(timers.server_watch),
      default_folder_(std::move(default_folder)) {
    if (!backend_) {
        AudioBackendChoice choice = choose_audio_backend(platform::pulse_server_reachable());
        backend_ = std::move(choice.backend);
        if (choice.stands_in_for_server) {
            _wait_for_sound_server();
        }
    }
    sound_server_answers = [] { return platform::pulse_server_available(); };
    open_server_backend = [] { return open_server_audio_backend(); };
    proc = std::make_unique<AudioProcessor>(EngineSettings{.sample_rate = SAMPLE_RATE,
                                                           .block_size = BLOCK_SIZE,
                                                           .fade_duration = FADE_DURATION,
                                                           .record_seconds = RECORD_SECONDS},
                                            std::move(engine_callbacks));
    audio_lock = &proc->lock;
}

AudioSession::~AudioSession() {
    // First: the monitor reads the stream and the engine.
    signal_monitor.reset();
    stop_stream();
}

SessionSettings AudioSession::settings_fields() const {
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

void AudioSession::apply_settings_fields(const SessionSettings& settings) {
    saved_input_name = settings.saved_input_name;
    saved_output_name = settings.saved_output_name;
    FILLER_AUDIO_FILE_PATH = settings.filler_file_path;
    input_mode = settings.input_mode;
    source_pid = settings.source_pid;
    source_process_name = settings.source_process_name;
    source_process_script = settings.source_process_script;
    audit_trail_folder = settings.audit_trail_folder;
}

void AudioSession::load_settings() {
    SessionSettings settings = settings_fields();
    std::optional<std::string> status;
    try {
        status = velmora::load_settings(
            platform::SettingsStore::for_user(), settings, default_folder_, [this] {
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

void AudioSession::save_settings() {
    try {
        // The free function of the same name does the writing.
        velmora::save_settings(platform::SettingsStore::for_user(), settings_fields(),
                               default_folder_);
    } catch (const std::exception& e) {
        listener_.session_warning_box(save_settings_error_message(e.what()),
                                      std::string(SAVE_SETTINGS_ERROR_TITLE));
    }
}

void AudioSession::on_reset_clicked() {
    stop_stream();
    SessionSettings cleared;
    clear_settings(cleared, default_folder_);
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

void AudioSession::use_filler(std::shared_ptr<const AudioBlock> audio, double delay_seconds,
                              const std::string& path) {
    DELAY_SECONDS = delay_seconds;
    filler_audio_data = std::move(audio);
    FILLER_AUDIO_FILE_PATH = path;
    try {
        proc->set_filler(filler_audio_data, DELAY_SECONDS);
    } catch (const std::exception&) {
        // The restart below, or the next start, hands the filler over again.
    }
    if (stream && stream->is_active()) {
        apply_audio_configuration();
    }
}

void AudioSession::clear_filler() {
    FILLER_AUDIO_FILE_PATH.reset();
    DELAY_SECONDS = 0.0;
    _reset_delay_state(true);
    setup_audio_resources();
}

std::optional<std::string> AudioSession::begin_delay() {
    _notice_reported_loss();
    // Handed over on every click, before the engine answers: even a refused
    // click (the engine is busy) rewinds the filler.
    proc->set_filler(filler_audio_data, DELAY_SECONDS);
    // Without a running stream (none started yet, stopped, or lost) the engine
    // keeps its old delay line, but a delay over no audio would only show "IN
    // DELAY" over silence: refused as before the first stream.
    return stream ? proc->begin_delay() : refusal_without_stream(filler_audio_data, DELAY_SECONDS);
}

MeterSnapshot AudioSession::meter_levels() {
    // Takes the engine lock for the copy only; nothing here holds it.
    // Without a stream the engine's last levels are stale: the meters fall.
    return stream ? proc->meter_snapshot() : MeterSnapshot{0.0, {0.0, 0.0}};
}

std::optional<double> AudioSession::live_input_level(const DeviceRecord& device) {
    {
        std::lock_guard<std::mutex> guard(stream_handover_);
        // Only a stream that started names its input here, and only a
        // device-mode stream has one.
        if (!live_input_ || !stream || !stream->is_active()) {
            return std::nullopt;
        }
        // The sound server's plugin devices all record its default source:
        // opening another one while one of them runs would be that source
        // opened twice, and a new client on it can upset the running stream.
        const bool same_source =
            is_sound_server_device(*live_input_) && is_sound_server_device(device);
        if (live_input_->index != device.index && !same_source) {
            return std::nullopt;
        }
    }
    // Outside the handover lock, so it is never held together with the
    // engine lock that this read takes.
    return proc->meter_snapshot().input_level;
}

void AudioSession::start_signal_monitor(std::function<void()> after_tick) {
    if (!signal_monitor) {
        signal_monitor = std::make_unique<SignalMonitor>(
            [this](const DeviceRecord& device) { return live_input_level(device); },
            [backend = backend_.get()](const DeviceRecord& device) {
                return backend->read_input_peak(device, SAMPLE_RATE, BLOCK_SIZE);
            },
            device_signal_status, SignalMonitor::Timing{},
            [backend = backend_.get()](const DeviceRecord* device) {
                if (device != nullptr) {
                    backend->end_input_check(*device);
                } else {
                    backend->end_input_checks();
                }
            });
    }
    signal_monitor->start(full_input_devices, std::move(after_tick));
}

void AudioSession::stop_signal_monitor() {
    if (signal_monitor) {
        signal_monitor->stop();
    }
}

}  // namespace velmora
