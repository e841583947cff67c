// The START DELAY button: a raised control with three faces in one place:
// START DELAY (idle), a progress gauge that fills over the delay length, and
// IN DELAY with the length under it. A left press anywhere on it runs the
// owner's command unless the progress face is running.
#pragma once

#include <chrono>
#include <functional>

#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

namespace velmora {

class AnimatedDelayButton : public wxPanel {
  public:
    using Command = std::function<void()>;
    // The progress follows this clock. A steady clock, so that setting the
    // system time neither ends the animation early nor stalls it; tests hand
    // in a clock of their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Starts on the START DELAY face. An empty command makes every press do nothing.
    explicit AnimatedDelayButton(wxWindow* parent, Command command = {},
                                 Clock clock = std::chrono::steady_clock::now);

    // Shows the progress face and fills it over `duration` seconds, then shows
    // IN DELAY. Ignored while the progress face runs. A duration that is not
    // greater than zero shows IN DELAY at once.
    void start_animation(double duration);
    // Back to the START DELAY face from any state, stopping the animation.
    void reset();
    // Shows the IN DELAY face; the animation's last tick calls it.
    void set_active_state();

    bool is_animation_active() const { return animation_active; }
    bool is_timer_running() const { return animation_timer.IsRunning(); }
    double get_display_duration() const { return display_duration; }

  private:
    wxPanel* _add_face(const char* name, const wxColour& background);
    void _show_only(wxPanel* face);
    void _bind_press_everywhere();
    void _on_click(wxMouseEvent& event);
    void _update_animation(wxTimerEvent& event);

    Command command;
    Clock clock;
    bool animation_active = false;
    double display_duration = 0.0;
    wxBoxSizer* main_sizer = nullptr;
    wxPanel* default_panel = nullptr;
    wxStaticText* default_label = nullptr;
    wxPanel* progress_panel = nullptr;
    wxGauge* progress_bar = nullptr;
    wxStaticText* progress_label = nullptr;
    wxPanel* active_panel = nullptr;
    wxStaticText* active_main_label = nullptr;
    wxStaticText* active_subtitle_label = nullptr;
    wxTimer animation_timer;
    std::chrono::steady_clock::time_point start_time;
};

}  // namespace velmora
