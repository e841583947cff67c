// The main window object: construction, the engine's callbacks and closing.
#include <wx/msgdlg.h>

#include "app/audit_trail_writer.h"
#include "app/frame_settings_host.h"
#include "app/resource_paths.h"
#include "app/velmora.h"
#include "controls/ui_components.h"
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
      message_box_(message_box ? std::move(message_box) : MessageBoxFn(show_wx_message_box)),
      usage_ping_(usage_ping ? std::move(usage_ping) : UsagePingFn(send_usage_ping)),
      poster_(std::make_shared<GuiPoster>(this)),
      startup_timer_(this),
      meter_timer_(this),
      reconnect_timer_(this),
      server_watch_timer_(this) {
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
    session_ = std::make_unique<AudioSession>(
        *this, SessionTimers{reconnect_timer_, server_watch_timer_}, std::move(backend),
        std::move(callbacks), [] { return default_audit_trail_folder(); });
    // The hotkey's thread may outlive a stop that timed out, so its callback
    // holds only the poster, never the frame itself.
    _global_dump_hotkey = std::make_unique<DualCtrlDumpHotkey>([poster = poster_, frame = this] {
        poster->post([frame] { frame->_global_dump_on_ui(); });
    });

    _setup_ui();

    // A write may outlast the window (the close waits only so long): its status
    // report goes through the poster, which drops it once the window is gone.
    audit_trail_writer_ = std::make_unique<AuditTrailWriter>(
        [poster = poster_, frame = this](const std::string& text) {
            poster->post([frame, text] { frame->show_audit_trail_status(text); });
        },
        [] { return default_audit_trail_folder(); });

    Bind(wxEVT_CLOSE_WINDOW, &VelmoraFrame::on_app_close, this);
    log_display_session_from_environment();
    _global_dump_hotkey->start();

    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { _startup_sequence(); }, startup_timer_.GetId());
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { _update_meters(); }, meter_timer_.GetId());
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            try {
                session_->_retry_lost_audio();
            } catch (const std::exception&) {
                app_log().exception("Audio reconnect failed");
            }
        },
        reconnect_timer_.id());
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            try {
                session_->_watch_sound_server();
            } catch (const std::exception&) {
                app_log().exception("Sound server watch failed");
            }
        },
        server_watch_timer_.id());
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
    reconnect_timer_.stop();
    server_watch_timer_.stop();
    poster_->detach();
    // First: the monitor reads the stream and the engine.
    session_->signal_monitor.reset();
    if (_global_dump_hotkey) {
        _global_dump_hotkey->stop();
    }
    session_->stop_stream();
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
        reconnect_timer_.stop();
        server_watch_timer_.stop();
        if (_global_dump_hotkey) {
            _global_dump_hotkey->stop();
        }
        stop_signal_monitor();
        if (session_->settings_loaded()) {
            session_->save_settings();
        }
        session_->stop_stream();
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
    // The window cannot be widened: a text longer than the line (a device's
    // full name, the advice of a first start) goes on in further lines
    // instead of being cut off. The DUMP button gives up the height.
    const int width = status_label->GetParent()->GetClientSize().x - 2 * STATUS_BORDER;
    if (width > 0) {
        status_label->Wrap(width);
    }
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

void VelmoraFrame::session_error_box(const std::string& text, const std::string& title) {
    CallAfter([this, text, title] { show_message_box(text, title, wxOK | wxICON_ERROR); });
}

void VelmoraFrame::session_warning_box(const std::string& text, const std::string& title) {
    show_message_box(text, title, wxOK | wxICON_WARNING);
}

void VelmoraFrame::show_message_box(const std::string& text, const std::string& title, long style) {
    message_box_(wxString::FromUTF8(text), wxString::FromUTF8(title), style);
}

}  // namespace velmora
