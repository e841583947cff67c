// The main window object: construction, the engine's callbacks and closing.
#include <wx/msgdlg.h>

#include "app/audit_trail_writer.h"
#include "app/frame_settings_host.h"
#include "app/resource_paths.h"
#include "app/velmora.h"
#include "audio/audio_backend_factory.h"
#include "controls/ui_components.h"
#include "engine/audio_processor.h"
#include "platform/sound_server_check.h"
#include "support/app_logging.h"
#include "support/app_version.h"
#include "support/display_session.h"
#include "support/global_dump_hotkey.h"
#include "support/telemetry.h"

namespace velmora {
namespace {

constexpr int STARTUP_DELAY_MS = 100;

void show_wx_message_box(const wxString& text, const wxString& title, long style) {
    wxMessageBox(text, title, style);
}

void send_usage_ping(std::string_view version, std::string_view kind) {
    report(version, kind);
}

}  // namespace

VelmoraFrame::VelmoraFrame(wxWindow* parent, const wxString& title,
                           std::unique_ptr<AudioBackend> backend, MessageBoxFn message_box,
                           UsagePingFn usage_ping)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(500, 550),
              wxDEFAULT_FRAME_STYLE ^ wxRESIZE_BORDER),
      APP_VERSION(velmora::APP_VERSION),
      audit_trail_folder(default_audit_trail_folder()),
      backend_(std::move(backend)),
      message_box_(message_box ? std::move(message_box) : MessageBoxFn(show_wx_message_box)),
      usage_ping_(usage_ping ? std::move(usage_ping) : UsagePingFn(send_usage_ping)),
      poster_(std::make_shared<GuiPoster>(this)),
      startup_timer_(this),
      meter_timer_(this),
      reconnect_timer_(this),
      server_watch_timer_(this) {
    if (!backend_) {
        AudioBackendChoice choice = choose_audio_backend(platform::pulse_server_reachable());
        backend_ = std::move(choice.backend);
        if (choice.stands_in_for_server) {
            _wait_for_sound_server();
        }
    }
    sound_server_answers = [] { return platform::pulse_server_available(); };
    open_server_backend = [] { return open_server_audio_backend(); };
    // The hotkey's thread may outlive a stop that timed out, so its callback
    // holds only the poster, never the frame itself.
    _global_dump_hotkey = std::make_unique<DualCtrlDumpHotkey>([poster = poster_, frame = this] {
        poster->post([frame] { frame->_global_dump_on_ui(); });
    });

    _setup_ui();

    // The engine calls these on the audio thread too, some with its lock held:
    // they only post to the GUI thread.
    EngineCallbacks callbacks{
        .on_dump_armed =
            [poster = poster_, frame = this](bool armed) {
                poster->post([frame, armed] { frame->set_dump_button_state(armed); });
            },
        .on_status =
            [poster = poster_, frame = this](const std::string& text) {
                poster->post([frame, text] { frame->set_passing_status(text); });
            },
        .on_delay_reset =
            [poster = poster_, frame = this] {
                poster->post([frame] { frame->_ui_reset_delay_controls(); });
            },
    };
    // A write may outlast the window (the close waits only so long): its status
    // report goes through the poster, which drops it once the window is gone.
    audit_trail_writer_ = std::make_unique<AuditTrailWriter>(
        [poster = poster_, frame = this](const std::string& text) {
            poster->post([frame, text] { frame->show_audit_trail_status(text); });
        },
        [] { return default_audit_trail_folder(); });

    proc = std::make_unique<AudioProcessor>(EngineSettings{.sample_rate = SAMPLE_RATE,
                                                           .block_size = BLOCK_SIZE,
                                                           .fade_duration = FADE_DURATION,
                                                           .record_seconds = RECORD_SECONDS},
                                            std::move(callbacks));
    audio_lock = &proc->lock;

    Bind(wxEVT_CLOSE_WINDOW, &VelmoraFrame::on_app_close, this);
    log_display_session_from_environment();
    _global_dump_hotkey->start();
    _silent_audio_errors = false;

    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { _startup_sequence(); }, startup_timer_.GetId());
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { _update_meters(); }, meter_timer_.GetId());
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            try {
                _retry_lost_audio();
            } catch (const std::exception&) {
                app_log().exception("Audio reconnect failed");
            }
        },
        reconnect_timer_.GetId());
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            try {
                _watch_sound_server();
            } catch (const std::exception&) {
                app_log().exception("Sound server watch failed");
            }
        },
        server_watch_timer_.GetId());
    startup_timer_.StartOnce(STARTUP_DELAY_MS);
}

VelmoraFrame::~VelmoraFrame() {
    // A Settings dialog still waiting for its deferred destruction calls back
    // into this window when it goes: it goes now, while the window is whole,
    // rather than among the children that the base class destroys.
    if (settings_dialog_ && !settings_dialog_->IsModal()) {
        delete settings_dialog_.get();
    }
    // Normally on_app_close has done all this; a frame destroyed without a close
    // event (a failed start-up, a test) must not leave a thread or a callback
    // that reaches into it.
    startup_timer_.Stop();
    meter_timer_.Stop();
    reconnect_timer_.Stop();
    server_watch_timer_.Stop();
    poster_->detach();
    // First: the monitor reads the stream and the engine.
    signal_monitor.reset();
    if (_global_dump_hotkey) {
        _global_dump_hotkey->stop();
    }
    if (proc) {
        stop_stream();
    }
}

void VelmoraFrame::on_app_close(wxCloseEvent&) {
    // A close while a dialog is open (the close box, a signal to quit) ends the
    // dialog's modal run; the launcher closes the window once that has returned.
    if (modal_running_) {
        close_after_modal_ = true;
        stop_signal_monitor();
        if (modal_dialog_ && modal_dialog_->IsModal()) {
            modal_dialog_->EndModal(wxID_CANCEL);
        }
        return;
    }
    // The window goes whatever fails on the way; each step logs its own failures.
    try {
        // No reopen behind the closing window's back.
        reconnect_timer_.Stop();
        server_watch_timer_.Stop();
        if (_global_dump_hotkey) {
            _global_dump_hotkey->stop();
        }
        stop_signal_monitor();
        if (settings_loaded_) {
            save_settings();
        }
        stop_stream();
        // An Audit Trail is a compliance recording: give a write in progress
        // the time to finish rather than cut it off at exit.
        if (!audit_trail_writer_->wait_for_pending(AUDIT_TRAIL_CLOSE_WAIT)) {
            app_log().warning("Audit Trail write still in progress at exit");
        }
    } catch (const std::exception&) {
        app_log().exception("Main window close failed");
    }
    meter_timer_.Stop();
    Destroy();
}

void VelmoraFrame::set_status(const std::string& text) {
    status_label->SetLabel(wxString::FromUTF8(text));
    // A new label shrinks the control to its text; laid out again, it spans the
    // window once more and the text is centred.
    status_label->GetParent()->Layout();
}

void VelmoraFrame::set_passing_status(const std::string& text) {
    if (!status_held_) {
        set_status(text);
    }
}

void VelmoraFrame::show_audit_trail_status(const std::string& text) {
    if (text == AUDIT_TRAIL_ERROR_TEXT) {
        set_status(text);
        status_held_ = true;
    } else {
        set_passing_status(text);
    }
}

void VelmoraFrame::post_label(wxStaticText* label, const std::string& text) {
    if (label == nullptr) {
        return;
    }
    // The label belongs to a dialog that may be gone when the call runs.
    wxWeakRef<wxStaticText> target(label);
    CallAfter([target, text] {
        if (target) {
            target->SetLabel(wxString::FromUTF8(text));
        }
    });
}

void VelmoraFrame::show_message_box(const std::string& text, const std::string& title, long style) {
    message_box_(wxString::FromUTF8(text), wxString::FromUTF8(title), style);
}

}  // namespace velmora
