// The operator's commands: START DELAY, the three DUMP triggers (button, space
// bar, dual-Ctrl hotkey), the engine's reports on the two big buttons, and the
// application-wide key hook.
#include <wx/window.h>

#include "app/audit_trail_writer.h"
#include "app/label_format.h"
#include "app/velmora.h"
#include "app/wall_clock.h"
#include "controls/ui_components.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

constexpr char CANNOT_START_DELAY_TITLE[] = "Cannot Start Delay";

}  // namespace

void VelmoraFrame::on_start_delay_clicked() {
    release_status_hold();
    const std::optional<std::string> refusal = session_->begin_delay();
    if (refusal == "busy") {
        return;
    }
    if (refusal == "filler") {
        show_message_box("No filler audio file is loaded.", CANNOT_START_DELAY_TITLE,
                         wxOK | wxICON_WARNING);
        return;
    }
    if (refusal == "buffer") {
        show_message_box("Delay buffer is not ready. Check audio settings.",
                         CANNOT_START_DELAY_TITLE, wxOK | wxICON_WARNING);
        return;
    }
    const double delay_seconds = session_->DELAY_SECONDS;
    set_status("Fading to " + two_decimals(delay_seconds) + "s delay...");
    animated_delay_button->start_animation(delay_seconds);
    // The engine takes a DUMP from now on, while the live audio fades out and
    // the filler plays, not only once the delay runs.
    set_dump_button_state(true);
}

void VelmoraFrame::on_dump_clicked() {
    release_status_hold();
    // A loss that the stream reported after the last tick is handled first: the
    // DUMP then finds the delay reset rather than saving the audio from before it.
    session_->_notice_reported_loss();
    if (!cancel_delay()) {
        return;
    }
    std::optional<AudioBlock> snapshot = _snapshot_audit_trail();
    if (!snapshot) {
        set_status("Buffer not ready.");
        return;
    }
    // The folder is read now, on the GUI thread; the writer keeps its own copy.
    audit_trail_writer_->save(std::move(*snapshot), audit_trail_folder_in_use());
}

bool VelmoraFrame::cancel_delay() {
    return session_->proc->cancel_delay();
}

bool VelmoraFrame::_delay_can_dump() {
    return session_->proc->can_dump();
}

std::optional<AudioBlock> VelmoraFrame::_snapshot_audit_trail() {
    return session_->proc->snapshot_audit();
}

void VelmoraFrame::set_dump_button_state(bool enabled) {
    if (dump_button != nullptr) {
        dump_button->Enable(enabled);
    }
}

void VelmoraFrame::_ui_reset_delay_controls() {
    if (animated_delay_button != nullptr) {
        animated_delay_button->reset();
    }
}

void VelmoraFrame::_on_global_dump() {
    poster_->post([this] { _global_dump_on_ui(); });
}

void VelmoraFrame::_global_dump_on_ui() {
    if (!_delay_can_dump()) {
        return;
    }
    app_log().info("DUMP triggered by Left Ctrl + Right Ctrl");
    on_dump_clicked();
}

void VelmoraFrame::on_char_hook(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    if (feed_secret_word(
            _secret_word, code,
            {.ctrl = event.ControlDown(), .shift = event.ShiftDown(), .alt = event.AltDown()},
            wall_clock_seconds())) {
        // The one key press the hook keeps to itself.
        open_log_window();
        return;
    }
    if (space_bar_dumps(
            code, [this] { return _delay_can_dump(); }, wxWindow::FindFocus())) {
        on_dump_clicked();
    }
    // The focused control gets the key as well, the space after a DUMP included.
    event.Skip();
}

}  // namespace velmora
