// The main window: the widgets, the dialogs, the dual-Ctrl hotkey, the Audit
// Trail writer and the timers, wired to the audio session it owns and listens
// to (src/session/). The settings dialog reads and writes the session's fields
// through the window's settings host. Everything but the audio callback runs
// on the GUI thread.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/key_hook_rules.h"
#include "app/meter_rules.h"
#include "dialogs/log_window.h"
#include "engine/audio_block.h"
#include "platform/gui_poster.h"
#include "session/app_constants.h"
#include "session/audio_session.h"

namespace velmora {

class AuditTrailWriter;
class AnimatedDelayButton;
class CustomDumpButton;
class DualCtrlDumpHotkey;
class LedIndicator;
class SettingsHost;
class FrameSettingsHost;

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

// The space the window leaves on each side of the status line, in pixels.
inline constexpr int STATUS_BORDER = 10;

// A session timer on the GUI thread's event loop; the window binds its firing.
class FrameTimer : public SessionTimer {
  public:
    explicit FrameTimer(wxEvtHandler* owner) : timer_(owner) {}
    void start(int interval_ms) override { timer_.Start(interval_ms); }
    void stop() override { timer_.Stop(); }
    bool running() const override { return timer_.IsRunning(); }
    int id() const { return timer_.GetId(); }

  private:
    wxTimer timer_;
};

class VelmoraFrame : public wxFrame, public LogWindowHost, public AudioSessionListener {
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

    // The audio session the window runs and listens to.
    AudioSession& session() { return *session_; }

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
    // --- Start-up ---
    // Waits for the sound server, or runs the start-up steps at once.
    void _startup_sequence();

    // The window's settings side, as the settings dialog uses it.
    SettingsHost& settings_host();

    const std::string APP_VERSION;
    std::unique_ptr<DualCtrlDumpHotkey> _global_dump_hotkey;
    // The input lamp's hold and the gauges' smoothed levels.
    MeterState meters;
    // Progress through the hidden word that opens the debug log window.
    SecretWordState _secret_word;
    // The open debug log window; empties itself when the window is destroyed.
    wxWeakRef<LogWindow> _log_window;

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

    void _setup_ui();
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

    // --- What the session reports (AudioSessionListener) ---
    void session_status(const std::string& text) override { set_status(text); }
    void session_error_box(const std::string& text, const std::string& title) override;
    void session_warning_box(const std::string& text, const std::string& title) override;
    void session_audio_lost() override { _zero_meters(); }
    void session_run_startup_steps() override { _run_startup_steps(); }
    bool session_may_replace_backend() override { return !settings_dialog_; }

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
    FrameTimer reconnect_timer_;
    FrameTimer server_watch_timer_;
    // Declared after the timers it starts and stops, so it goes before them.
    std::unique_ptr<AudioSession> session_;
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
};

}  // namespace velmora
