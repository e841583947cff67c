// The main window and the audio session it runs: the one VelmoraFrame holds
// the settings fields, the device lists, the current audio stream, the delay
// engine, the dual-Ctrl hotkey and the widgets. The settings dialog reads and
// writes its fields and calls its methods directly. Everything but the audio
// callback runs on the GUI thread.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/app_constants.h"
#include "session/device_pairing.h"
#include "app/key_hook_rules.h"
#include "app/meter_rules.h"
#include "session/signal_monitor.h"
#include "session/sound_server_watch.h"
#include "session/stream_watchdog.h"
#include "audio/audio_backend.h"
#include "audio/device_record.h"
#include "capture/process_loopback_capture.h"
#include "capture/source_process.h"
#include "dialogs/log_window.h"
#include "engine/audio_block.h"
#include "platform/gui_poster.h"

namespace velmora {

class AudioProcessor;
class AuditTrailWriter;
class AnimatedDelayButton;
class CustomDumpButton;
class DualCtrlDumpHotkey;
class LedIndicator;
class SettingsHost;
class FrameSettingsHost;
struct SessionSettings;

// Shows a modal message box: text, title, wx style flags.
using MessageBoxFn = std::function<void(const wxString&, const wxString&, long)>;
// Sends the launch's usage ping: program version, kind of event. May throw.
using UsagePingFn = std::function<void(std::string_view version, std::string_view kind)>;

// How a modal launcher reports a dialog that failed to open: the log entry,
// the box text that the failure's own text follows, and the box title.
struct ModalDialogTexts {
    const char* log_text;
    const char* box_text;
    const char* box_title;
};
inline constexpr ModalDialogTexts HELP_LAUNCH_TEXTS{"Help dialog failed to open",
                                                    "Could not open Help.\n\n", "Help Error"};
inline constexpr ModalDialogTexts ABOUT_LAUNCH_TEXTS{"About dialog failed to open",
                                                     "Could not open About.\n\n", "About Error"};

class VelmoraFrame : public wxFrame, public LogWindowHost {
  public:
    // Builds the hidden main window with its engine and a running hotkey poller,
    // and schedules the start-up sequence 100 ms into the event loop. `backend`
    // is the audio library (when null: the sound server's, else PortAudio
    // standing in for it until the server answers); `message_box` shows the boxes
    // (wxMessageBox when empty); `usage_ping` sends the start-up ping (the
    // real one when empty).
    VelmoraFrame(wxWindow* parent, const wxString& title,
                 std::unique_ptr<AudioBackend> backend = nullptr, MessageBoxFn message_box = {},
                 UsagePingFn usage_ping = {});
    ~VelmoraFrame() override;

    // --- Closing ---
    // The close event: hotkey stopped, settings saved, audio stopped, a bounded
    // wait for Audit Trail files still being written, window destroyed.
    void on_app_close(wxCloseEvent& event);

    // --- Device discovery ---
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
    // The first pair refused since start-up for feeding back, for the status line.
    std::optional<DevicePair> feedback_refused;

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

    // --- Filler ---
    // Decodes `path` into the filler recording and sets the delay from its
    // length; restarts running audio so the delay line fits. Reports into the
    // status line and the two optional labels; a failure shows the "Error" box,
    // logs why and keeps the filler already loaded. A missing path changes nothing.
    void load_filler_file(const std::optional<std::string>& path,
                          wxStaticText* label_widget = nullptr,
                          wxStaticText* duration_widget = nullptr);

    // --- START DELAY and DUMP: the controls' commands and the engine's reports ---
    // Hands the filler to the engine and asks it to begin; shows its refusals
    // in the "Cannot Start Delay" box, else starts the progress face and arms DUMP.
    void on_start_delay_clicked();
    // The one DUMP handler of the button, the space bar and the hotkey: back to
    // live audio, then the last 60 s of input go to an Audit Trail file.
    void on_dump_clicked();
    // True when the engine started a return to live audio.
    bool cancel_delay();
    bool _delay_can_dump();
    // The engine's recording, oldest frame first; none before any stream.
    std::optional<AudioBlock> _snapshot_audit_trail();
    void set_dump_button_state(bool enabled);
    void _ui_reset_delay_controls();
    // The hotkey's callback on its poll thread: only posts.
    void _on_global_dump();
    void _global_dump_on_ui();

    // --- Footer buttons, the debug log window and the application key hook ---
    void open_settings_window();
    void open_help_window();
    void open_about_window();
    // Raises the one debug log window, or builds and shows a new one.
    void open_log_window();
    // The log window that closed is no longer the one to raise.
    void _forget_log_window(const LogWindow* window) override;
    // What the modal launchers share: builds the dialog with `build`, runs it
    // modally and destroys it; a failure on the way is logged with
    // `texts.log_text` and shown in an error box instead.
    void run_modal_dialog(const std::function<wxDialog*()>& build, const ModalDialogTexts& texts);

    // --- Device signal monitor (the settings dialog starts and stops it) ---
    // Starts the monitor thread over the input devices, posting one
    // UpdateDevicesEvent to `dialog_window` after every tick; does nothing while
    // a monitor runs (that one keeps its own dialog).
    void start_signal_monitor(wxEvtHandler* dialog_window);
    // Asks the monitor to stop and waits for it (at most one device check):
    // afterwards nothing is posted to its dialog any more.
    void stop_signal_monitor();
    // Every key press of every window of the program: the space bar dumps
    // (unless a text field has the focus), Ctrl+Shift and the hidden word
    // open the debug log window.
    void on_char_hook(wxKeyEvent& event);

    // --- Meters ---
    // One tick: the running stream's health, then the input lamp and the
    // output gauges (at zero while no stream runs); re-arms itself 50 ms later.
    void _update_meters();

    // The folder the next Audit Trail file goes to: the setting, or the stand-in
    // chosen at start-up while the setting still names a folder that was missing.
    std::string audit_trail_folder_in_use() const;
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

    // --- Settings and start-up ---
    // Reads the stored configuration into the fields; reports through the status line only.
    void load_settings();
    // Writes the fields; a failure shows the "Save Settings Error" box.
    void save_settings();
    // Reset Defaults: audio stopped, configuration cleared and stored cleared.
    void on_reset_clicked();
    void _startup_sequence();

    // --- A sound server that answers late ---
    // Holds the start-up's audio until the sound server answers, at most
    // `bounds.startup_wait`, and moves to the server whenever it answers later.
    // The constructor calls it when the server did not answer; call it before
    // the start-up sequence runs.
    void _wait_for_sound_server(ServerWatchBounds bounds = {});
    // One look while the audio layer stands in for the server, or while the
    // server's saved devices are awaited.
    void _watch_sound_server();
    // Whether the server answers now (never blocks for long), and how its backend
    // is opened (throws AudioError); tests put fakes here.
    std::function<bool()> sound_server_answers;
    std::function<std::unique_ptr<AudioBackend>()> open_server_backend;

    // The window's settings side, as the settings dialog uses it.
    SettingsHost& settings_host();

    // The audio library, for the parts of the session that ask it directly.
    AudioBackend& audio_backend() { return *backend_; }

    // --- Fields: the session's state, read and written by the dialogs too ---
    const std::string APP_VERSION;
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
    std::unique_ptr<DualCtrlDumpHotkey> _global_dump_hotkey;
    std::unique_ptr<AudioProcessor> proc;
    bool _silent_audio_errors = false;
    // The input lamp's hold and the gauges' smoothed levels.
    MeterState meters;
    // Progress through the hidden word that opens the debug log window.
    SecretWordState _secret_word;
    // The open debug log window; empties itself when the window is destroyed.
    wxWeakRef<LogWindow> _log_window;
    // Why the audio was lost; empty unless the session is waiting for the devices to return.
    std::string lost_audio_reason;
    // The watchdog's limit. Tests whose fake audio thread runs only when they
    // pump it lengthen it.
    double stream_silence_limit_seconds = STREAM_SILENCE_LIMIT_SECONDS;
    // Per input device index: signal at its last check. Written by the monitor.
    SignalStatusMap device_signal_status;
    std::unique_ptr<SignalMonitor> signal_monitor;

    // --- Widgets (children of the frame; the toolkit destroys them) ---
    wxPanel* panel = nullptr;
    AnimatedDelayButton* animated_delay_button = nullptr;
    CustomDumpButton* dump_button = nullptr;
    LedIndicator* traffic_light_indicator = nullptr;
    wxGauge* vu_meter_L = nullptr;
    wxGauge* vu_meter_R = nullptr;
    wxStaticText* status_label = nullptr;
    wxPanel* footer_panel = nullptr;
    wxButton* settings_button = nullptr;
    wxButton* help_button = nullptr;
    wxButton* about_button = nullptr;
    wxStaticText* copyright_label = nullptr;

  private:
    friend class FrameSettingsHost;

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

    void _setup_ui();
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
    // The lamp red and the gauges at zero, at once.
    void _zero_meters();
    // Sets the status line now (GUI thread only).
    void set_status(const std::string& text);
    // A status that arrives by itself (the engine's, the Audit Trail writer's):
    // shown unless an Audit Trail failure is being held on screen.
    void set_passing_status(const std::string& text);
    // The Audit Trail writer's report; a failure is held in the status line
    // until the operator's next action (START DELAY, DUMP, Settings), so it is
    // still there when someone looks.
    void show_audit_trail_status(const std::string& text);
    void release_status_hold() { status_held_ = false; }
    // Shows a modal box through the injected function.
    void show_message_box(const std::string& text, const std::string& title, long style);
    // Sets a label of another window through a deferred call, if that window still exists then.
    void post_label(wxStaticText* label, const std::string& text);
    bool _loopback_available() const;
    // The default output device's name; none without one. Throws AudioError.
    std::optional<std::string> _default_output_name();
    // The fields that the settings store mirrors, and back.
    SessionSettings settings_fields() const;
    void apply_settings_fields(const SessionSettings& settings);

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

    std::unique_ptr<AudioBackend> backend_;
    std::unique_ptr<FrameSettingsHost> settings_host_;
    // The Settings dialog while it is open: the window ends it before it goes,
    // since the dialog calls back into the window until it is destroyed.
    wxWeakRef<wxDialog> settings_dialog_;
    // While a dialog of the window (Settings, Help, About) runs its modal loop
    // the window must not be destroyed (the loop's idle time would delete it,
    // and the dialog with it, under the running launcher): a close asked for
    // then ends that loop and waits until it has returned.
    wxWeakRef<wxDialog> modal_dialog_;
    bool modal_running_ = false;
    bool close_after_modal_ = false;
    MessageBoxFn message_box_;
    UsagePingFn usage_ping_;
    // Deferred calls from other threads (engine callbacks, hotkey, Audit Trail
    // writer) come through here.
    std::shared_ptr<GuiPoster> poster_;
    std::unique_ptr<AuditTrailWriter> audit_trail_writer_;
    wxTimer startup_timer_;
    wxTimer meter_timer_;
    wxTimer reconnect_timer_;
    wxTimer server_watch_timer_;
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
    bool status_held_ = false;
    // A saved Audit Trail folder that was missing at start-up, and the default
    // that stands in for it this run while the setting is unchanged.
    struct FolderStandIn {
        std::string saved;
        std::string in_use;
    };
    std::optional<FolderStandIn> audit_trail_stand_in_;
    // Set while the start-up sequence runs: the filler's error box waits until
    // the audio has started, so a station is never silent behind a dialog.
    bool defer_filler_box_ = false;
    // Loads the saved filler, or the one beside the program in its place;
    // true when that one stands in for a saved filler that is missing.
    bool _load_startup_filler();
    // Chooses the stand-in for a saved Audit Trail folder that is missing;
    // true when there is one.
    bool _choose_audit_trail_stand_in();
    // The start-up sequence's steps, run once the wait for the server is over.
    void _run_startup_steps();
    // The saved configuration started, or, where allowed, a pair searched for;
    // true when audio runs. The stand-in layer never searches over a saved setup,
    // and a server that has just answered first gets a while to list the saved devices.
    bool _start_saved_audio();
    // The server's backend in place of the stand-in one; false when it cannot be opened.
    bool _use_server_backend();
    // The saved devices (the output alone in the loopback modes) are in the lists.
    bool _saved_setup_listed() const;
    // After a move to the server or a retry: the saved audio, and what came of it.
    void _start_audio_on_server();
    void _show_audio_outcome(bool ready);
};

}  // namespace velmora
