// The audio session, apart from any window: the audio library, the running
// stream or capture, the delay engine, the device lists and the chosen
// devices, the settings that name them, the loss watch and the reconnect, and
// the following of the source application. It runs on the owner's thread (the
// GUI thread in the program) but for the audio callbacks, and reports what
// happened to a listener; the main window is that listener and keeps the
// widgets, the boxes and the timers of its toolkit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/device_record.h"
#include "capture/process_loopback_capture.h"
#include "capture/source_process.h"
#include "engine/audio_block.h"
#include "engine/audio_processor.h"
#include "session/app_constants.h"
#include "session/device_pairing.h"
#include "session/settings_persistence.h"
#include "session/signal_monitor.h"
#include "session/sound_server_watch.h"
#include "session/stream_watchdog.h"

namespace velmora {

// What the session reports. Every call comes on the owner's thread, from
// within a call into the session.
class AudioSessionListener {
  public:
    virtual ~AudioSessionListener() = default;
    // A status line text, to show now.
    virtual void session_status(const std::string& text) = 0;
    // An error box, shown once the call under way has returned, so that no
    // start waits behind a dialog.
    virtual void session_error_box(const std::string& text, const std::string& title) = 0;
    // A warning box, shown now.
    virtual void session_warning_box(const std::string& text, const std::string& title) = 0;
    // The audio is lost: the meters fall to zero at once.
    virtual void session_audio_lost() = 0;
    // The wait for the sound server is over: the start-up steps run now.
    virtual void session_run_startup_steps() = 0;
    // Whether the audio library may be replaced now; not while a dialog lists
    // its devices and reads them.
    virtual bool session_may_replace_backend() = 0;
};

// A repeating timer of the owner's thread. The session starts and stops it;
// the owner calls the session's matching method each time it fires.
class SessionTimer {
  public:
    virtual ~SessionTimer() = default;
    virtual void start(int interval_ms) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

struct SessionTimers {
    SessionTimer& reconnect;     // fires _retry_lost_audio
    SessionTimer& server_watch;  // fires _watch_sound_server
};

class AudioSession {
  public:
    // `backend` is the audio library (when null: the sound server's, else
    // PortAudio standing in for it until the server answers, which starts the
    // wait for the server); `engine_callbacks` are the engine's reports, called
    // on the audio thread too; `default_folder` is the default Audit Trail folder.
    AudioSession(AudioSessionListener& listener, SessionTimers timers,
                 std::unique_ptr<AudioBackend> backend, EngineCallbacks engine_callbacks,
                 DefaultFolder default_folder);
    // Stops the signal monitor and the audio.
    ~AudioSession();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    // --- Device discovery and the search for a pair that runs ---
    // Fills the device lists and name maps; reports a failure in the status line,
    // the log and (unless silenced) the "Audio Device Error" box.
    void repopulate_device_menus();
    // The host API of the first device called `name`; `kind` "input" searches the
    // capture devices, anything else the render devices.
    std::optional<int> _device_hostapi(const std::string& name,
                                       const std::string& kind = "input") const;
    // The listed name that a saved input (`kind` "input") or output name stands
    // for, a plain description saved before twins were told apart included;
    // the name itself when no listed device matches.
    std::string _listed_device_name(const std::string& name, const std::string& kind) const;
    // True, with the pair kept in `feedback_refused`, when the named input is
    // the named output's own monitor: such a pair is never started.
    bool _refuse_feedback(const std::string& input_name, const std::string& output_name);
    // One device pair, started with stream errors silenced; true when it runs.
    bool _try_device_pair(const std::string& input_name, const std::string& output_name);
    // Tries the saved pair, then cable inputs and the default output first,
    // until a pair runs; saves the settings when one does.
    bool _auto_find_working_devices();

    // --- Audio streams ---
    // Starts the audio for `input_mode` and the saved names. True when a new
    // stream was started and runs; false when nothing was started (names
    // missing, a device not found, a start that failed), even if older audio runs on.
    bool apply_audio_configuration();
    // Device mode on two named devices; true when their stream started.
    bool configure_and_start_stream(std::string input_name, std::string output_name);
    // Stops what runs, then opens and starts the full-duplex stream on
    // input_device_index and output_device_index; true when it runs. A stream
    // that opened but did not start is closed again.
    bool start_stream();
    // The loopback modes: stops what runs, starts the capture of the chosen
    // application (or of everything but this program), then opens and starts
    // the output-only stream; true when it runs. A failed start leaves nothing open.
    bool start_loopback_stream();
    // Closes the stream (also when stopping it fails) so that no callback runs
    // any more, stops the capture (waiting a bounded time), then resets the
    // engine to passthrough and disarms DUMP.
    void stop_stream();
    void _reset_delay_state(bool disarm_dump = true);
    // Hands the filler, the delay length and the stream's channel count to the
    // engine, which rebuilds its rings. Nothing before the first stream.
    void setup_audio_resources();
    // The one report of stream failures: error record "message: error",
    // status line, and (unless silenced) a deferred "Audio Stream Error" box.
    void handle_stream_error(const std::string& message, const std::string& error_text);
    // The full-duplex stream's callback, on the audio library's thread.
    void audio_callback(const float* input, float* output, std::size_t frames, int channels,
                        const StreamStatus& status) noexcept;
    // The output-only stream's callback: one block from the capture, fitted to
    // the stream's channels, through the engine. Allocates nothing.
    void output_callback(float* output, std::size_t frames, int channels,
                         const StreamStatus& status) noexcept;
    // From a callback's catch block: logs `failure` and silences the block's
    // `samples`, so that nothing unwinds into the audio library.
    static void silence_failed_block(const char* failure, float* output,
                                     std::size_t samples) noexcept;

    // --- The filler and the delay ---
    // A decoded filler in place: the delay follows its length, and running
    // audio restarts so the delay line fits.
    void use_filler(std::shared_ptr<const AudioBlock> audio, double delay_seconds,
                    const std::string& path);
    // After a filler that failed to load while none worked before: no filler,
    // no delay, and the engine says so.
    void clear_filler();
    // START DELAY's engine side: a loss reported since the last look first,
    // the filler handed over, then the engine's refusal ("busy", "filler",
    // "buffer") or none when the delay begins.
    std::optional<std::string> begin_delay();
    // The engine's levels; at zero while no stream runs.
    MeterSnapshot meter_levels();

    // --- Loss and return of the audio ---
    // The tick's look at the running stream: its own report of a loss, or no
    // block from the callback for `stream_silence_limit_seconds` of watched time.
    void _check_stream_health();
    // The stream's own report only, at once: the commands look before they act,
    // so none acts on a stream that is already gone.
    void _notice_reported_loss();
    // Shows the loss, closes the dead stream (the delay resets and DUMP is
    // disarmed as with any stop) and retries every RECONNECT_INTERVAL_MS.
    void _on_audio_lost(const std::string& reason);
    // One retry: the devices listed again, the two saved names looked up (never
    // another device), the stream reopened. Quiet on failure.
    void _retry_lost_audio();
    // One retry of a lost loopback mode: capture and output started afresh. In
    // the application mode only once the saved program runs again, as one process.
    void _retry_lost_loopback();
    bool audio_lost() const { return !lost_audio_reason.empty(); }
    // The application mode's program does not run (or several fit it): nothing
    // is captured in its place, the status line says what is awaited, and the
    // retries look for it again. `matches` counts the programs that fit.
    void _wait_for_source(const std::string& reason, std::size_t matches);
    SourceIdentity source_identity() const { return {source_process_name, source_process_script}; }

    // --- Settings ---
    // Reads the stored configuration into the fields; reports through the status line only.
    void load_settings();
    // Writes the fields; a failure shows the "Save Settings Error" box.
    void save_settings();
    // Reset Defaults: audio stopped, configuration cleared and stored cleared.
    void on_reset_clicked();
    bool settings_loaded() const { return settings_loaded_; }

    // --- Start-up and a sound server that answers late ---
    // True when the start-up waits for the sound server (the watch runs the
    // start-up steps once it answers or the wait is over).
    bool wait_at_startup();
    // The start-up's first audio steps: the devices listed, the settings read
    // and, on a first run, a pair guessed.
    void begin_startup();
    // The saved configuration started, or, where allowed, a pair searched for;
    // true when audio runs. The stand-in layer never searches over a saved setup,
    // and a server that has just answered first gets a while to list the saved devices.
    bool _start_saved_audio();
    // What came of the audio, in the status line.
    void _show_audio_outcome(bool ready);
    // Holds the start-up's audio until the sound server answers, at most
    // `bounds.startup_wait`, and moves to the server whenever it answers later.
    // The constructor calls it when the server did not answer; call it before
    // the start-up sequence runs.
    void _wait_for_sound_server(ServerWatchBounds bounds = {});
    // One look while the audio layer stands in for the server, or while the
    // server's saved devices are awaited.
    void _watch_sound_server();
    // The audio layer stands in for a server that has not answered yet.
    bool on_stand_in() const { return server_watch_.on_stand_in(); }
    // Whether the server answers now (never blocks for long), and how its backend
    // is opened (throws AudioError); tests put fakes here.
    std::function<bool()> sound_server_answers;
    std::function<std::unique_ptr<AudioBackend>()> open_server_backend;

    // The default output device's name; none without one. Throws AudioError.
    std::optional<std::string> _default_output_name();

    // --- Device signal monitor (the settings dialog starts and stops it) ---
    // Starts the monitor thread over the input devices, calling `after_tick`
    // after every tick; does nothing while a monitor runs (that one keeps its
    // own function).
    void start_signal_monitor(std::function<void()> after_tick);
    // Asks the monitor to stop and waits for it (at most one device check).
    void stop_signal_monitor();

    // The audio library, for the parts of the session that ask it directly.
    AudioBackend& audio_backend() { return *backend_; }

  private:
    // Declared first, so that it goes last: the streams and the monitor use it.
    std::unique_ptr<AudioBackend> backend_;

  public:
    // --- Fields: the session's state, read and written by the dialogs too ---
    // The engine; declared before the stream, whose callback reads it.
    std::unique_ptr<AudioProcessor> proc;
    std::mutex* audio_lock = nullptr;  // the engine's lock, not a second one
    // Where the loopback modes capture and how they find the source
    // application; tests put fakes here.
    CaptureEnvironment loopback_environment = system_capture_environment();
    SourceProcessLookup source_lookup = system_source_process_lookup();
    // Declared before `stream`, so the stream (whose callback reads these) goes first.
    std::unique_ptr<ProcessLoopbackCapture> loopback_capture;
    std::vector<float> loopback_block_;   // what the capture gives, sized at start
    std::vector<float> loopback_fitted_;  // the same fitted to the stream's channels
    std::unique_ptr<AudioStream> stream;
    std::string input_mode{INPUT_MODE_DEVICE};
    int source_pid = 0;
    std::string source_process_name;
    std::string source_process_script;  // what an interpreter source runs
    int stream_channels = 0;
    std::vector<DeviceRecord> full_input_devices;
    std::vector<DeviceRecord> full_output_devices;
    DeviceNameMap input_devices;
    DeviceNameMap output_devices;
    std::string saved_input_name;
    std::string saved_output_name;
    std::optional<int> input_device_index;
    std::optional<int> output_device_index;
    double DELAY_SECONDS = 0.0;
    std::optional<std::string> FILLER_AUDIO_FILE_PATH;
    std::shared_ptr<const AudioBlock> filler_audio_data;
    const int RECORD_SECONDS = 60;
    std::string audit_trail_folder;
    bool _silent_audio_errors = false;
    // The first pair refused since start-up for feeding back, for the status line.
    std::optional<DevicePair> feedback_refused;
    // Why the audio was lost; empty unless the session is waiting for the devices to return.
    std::string lost_audio_reason;
    // The watchdog's limit. Tests whose fake audio thread runs only when they
    // pump it lengthen it.
    double stream_silence_limit_seconds = STREAM_SILENCE_LIMIT_SECONDS;
    // Per input device index: signal at its last check. Written by the monitor.
    SignalStatusMap device_signal_status;
    std::unique_ptr<SignalMonitor> signal_monitor;

    // Keeps audio error boxes out of the way for one scope (the start-up and the
    // device search report through the status line and the log instead) and puts
    // the previous setting back on every way out.
    class SilentAudioErrors {
      public:
        explicit SilentAudioErrors(bool& flag)
            : flag_(flag), previous_(std::exchange(flag, true)) {}
        ~SilentAudioErrors() { flag_ = previous_; }
        SilentAudioErrors(const SilentAudioErrors&) = delete;
        SilentAudioErrors& operator=(const SilentAudioErrors&) = delete;

      private:
        bool& flag_;
        const bool previous_;
    };

  private:
    // Lets go of the stream: stopped, then closed even when stopping fails.
    // Failures are logged as errors when `report_failures`, else as debug
    // lines (a dead stream is expected to refuse).
    void _close_stream(bool report_failures);
    // Opens and starts the stream on input_device_index and
    // output_device_index after stopping what runs; a running stream ends a
    // loss. Throws with no stream left open.
    void _open_stream();
    // Lists the devices into the lists and maps; throws the library's or the
    // scan's failure, with the maps left empty.
    void _scan_devices();
    // The retry's reopen on the saved names; why it failed, or none.
    std::optional<std::string> _reopen_saved_devices();
    // Leaves the lost state: no more retries.
    void _end_audio_loss();
    void set_status(const std::string& text) { listener_.session_status(text); }
    bool _loopback_available() const;
    // The fields that the settings store mirrors, and back.
    SessionSettings settings_fields() const;
    void apply_settings_fields(const SessionSettings& settings);
    // The server's backend in place of the stand-in one; false when it cannot be opened.
    bool _use_server_backend();
    // The saved devices (the output alone in the loopback modes) are in the lists.
    bool _saved_setup_listed() const;
    // After a move to the server or a retry: the saved audio, and what came of it.
    void _start_audio_on_server();

    // The signal monitor reads the current stream from its own thread: the
    // stream is put in place and taken out only under this lock, and
    // live_input_ names its input once it has started.
    void adopt_stream(std::unique_ptr<AudioStream> opened);
    void mark_live_input(const DeviceRecord& input);
    std::unique_ptr<AudioStream> release_stream();
    // The engine's input level when `device` is the running stream's input.
    std::optional<double> live_input_level(const DeviceRecord& device);
    std::mutex stream_handover_;
    std::optional<DeviceRecord> live_input_;

    AudioSessionListener& listener_;
    SessionTimer& reconnect_timer_;
    SessionTimer& server_watch_timer_;
    DefaultFolder default_folder_;
    SoundServerWatch server_watch_;
    // Until the stored settings are read, the fields hold defaults: a close then
    // must not write them over the user's saved setup.
    bool settings_loaded_ = false;
    // The stored settings named devices or a loopback mode (a first run's guess
    // is not a saved setup and waits for nothing).
    bool setup_was_saved_ = false;
    // Blocks through the callback since start: the watchdog's evidence of life.
    std::atomic<std::uint64_t> callback_blocks_{0};
    StreamWatchdog watchdog_;
    // The last retry failure logged, so each is logged once, not every retry.
    std::string last_retry_failure_;
    // The loss is the application mode's program being away, not a failure.
    bool waiting_for_source_ = false;
};

}  // namespace velmora
