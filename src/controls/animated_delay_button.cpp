#include "controls/animated_delay_button.h"

#include <utility>

#include "controls/control_rules.h"
#include "controls/signal_colours.h"

namespace velmora {

namespace {

constexpr int ANIMATION_TICK_MS = 15;
constexpr char PROGRESS_AMBER[] = "#ffc107";

struct LabelLook {
    long style;
    int points;
    wxFontWeight weight;
};

constexpr LabelLook TITLE_LOOK{wxALIGN_CENTER, 20, wxFONTWEIGHT_BOLD};
constexpr LabelLook PROGRESS_LINE_LOOK{wxALIGN_CENTER, 12, wxFONTWEIGHT_NORMAL};
constexpr LabelLook ACTIVE_TITLE_LOOK{wxALIGN_CENTER_HORIZONTAL, 20, wxFONTWEIGHT_BOLD};
constexpr LabelLook ACTIVE_SUBTITLE_LOOK{wxALIGN_CENTER_HORIZONTAL, 12, wxFONTWEIGHT_NORMAL};

wxStaticText* make_label(wxPanel* face, const char* name, const wxString& text,
                         const LabelLook& look) {
    auto* label =
        new wxStaticText(face, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, look.style, name);
    label->SetFont(wxFont(look.points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, look.weight));
    label->SetForegroundColour(*wxWHITE);
    return label;
}

}  // namespace

AnimatedDelayButton::AnimatedDelayButton(wxWindow* parent, Command command, Clock clock)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED),
      command(std::move(command)),
      clock(std::move(clock)),
      animation_timer(this) {
    // Set once on the control: the faces inherit it, and it stays a hand even
    // while presses are ignored.
    SetCursor(wxCursor(wxCURSOR_HAND));
    main_sizer = new wxBoxSizer(wxVERTICAL);

    default_panel = _add_face("default_panel", wxColour(READY_GREEN));
    default_label = make_label(default_panel, "default_label", "START DELAY", TITLE_LOOK);
    auto* default_sizer = new wxBoxSizer(wxVERTICAL);
    default_sizer->AddStretchSpacer(1);
    default_sizer->Add(default_label, 0, wxALIGN_CENTER_HORIZONTAL);
    default_sizer->AddStretchSpacer(1);
    default_panel->SetSizer(default_sizer);

    progress_panel = _add_face("progress_panel", wxColour(PROGRESS_AMBER));
    progress_bar = new wxGauge(progress_panel, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                               wxGA_HORIZONTAL, wxDefaultValidator, "progress_bar");
    progress_label = make_label(progress_panel, "progress_label", "", PROGRESS_LINE_LOOK);
    auto* progress_sizer = new wxBoxSizer(wxVERTICAL);
    progress_sizer->Add(progress_bar, 0, wxEXPAND | wxALL, 10);
    progress_sizer->Add(progress_label, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    progress_panel->SetSizer(progress_sizer);

    active_panel = _add_face("active_panel", wxColour(READY_GREEN));
    active_main_label =
        make_label(active_panel, "active_main_label", "IN DELAY", ACTIVE_TITLE_LOOK);
    active_subtitle_label =
        make_label(active_panel, "active_subtitle_label", "", ACTIVE_SUBTITLE_LOOK);
    auto* active_sizer = new wxBoxSizer(wxVERTICAL);
    active_sizer->AddStretchSpacer(1);
    active_sizer->Add(active_main_label, 0, wxALIGN_CENTER_HORIZONTAL);
    active_sizer->Add(active_subtitle_label, 0, wxALIGN_CENTER_HORIZONTAL);
    active_sizer->AddStretchSpacer(1);
    active_panel->SetSizer(active_sizer);

    SetSizer(main_sizer);
    Layout();
    // A press would otherwise give the keyboard focus to the face under the
    // pointer, and that face is hidden as the button changes faces: the focus
    // would stay on a hidden window and no key (the space bar's DUMP among
    // them) would reach the program any more. Set after the faces' children,
    // whose arrival re-decides whether a panel can take the focus.
    for (wxPanel* face : {default_panel, progress_panel, active_panel}) {
        face->SetCanFocus(false);
    }

    Bind(wxEVT_TIMER, &AnimatedDelayButton::_update_animation, this, animation_timer.GetId());
    _bind_press_everywhere();
    reset();
}

wxPanel* AnimatedDelayButton::_add_face(const char* name, const wxColour& background) {
    auto* face =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, name);
    face->SetBackgroundColour(background);
    main_sizer->Add(face, 1, wxEXPAND);
    return face;
}

void AnimatedDelayButton::_bind_press_everywhere() {
    // A mouse press reaches only the window under the pointer, so every face
    // and every window on a face carries the same handler; one press still
    // runs it once.
    Bind(wxEVT_LEFT_DOWN, &AnimatedDelayButton::_on_click, this);
    for (wxPanel* face : {default_panel, progress_panel, active_panel}) {
        face->Bind(wxEVT_LEFT_DOWN, &AnimatedDelayButton::_on_click, this);
        for (wxWindow* child : face->GetChildren()) {
            child->Bind(wxEVT_LEFT_DOWN, &AnimatedDelayButton::_on_click, this);
        }
    }
}

void AnimatedDelayButton::_show_only(wxPanel* face) {
    for (wxPanel* other : {default_panel, progress_panel, active_panel}) {
        if (other != face) {
            other->Hide();
        }
    }
    face->Show();
    Layout();
}

void AnimatedDelayButton::start_animation(double duration) {
    if (animation_active) {
        return;
    }
    display_duration = duration;
    if (!(duration > 0.0)) {
        // Nothing to fill: a timer here would divide by the duration forever.
        set_active_state();
        return;
    }
    animation_active = true;
    start_time = clock();
    // The gauge still reads 100 from the last run; start it empty so the
    // first frame does not flash a full bar.
    progress_bar->SetValue(0);
    _show_only(progress_panel);
    animation_timer.Start(ANIMATION_TICK_MS, wxTIMER_CONTINUOUS);
}

void AnimatedDelayButton::_update_animation(wxTimerEvent&) {
    // A tick already queued when the animation ended or was reset.
    if (!animation_active) {
        return;
    }
    // Each tick shows the share of the duration that has elapsed, however
    // irregularly the ticks arrive.
    const double elapsed = std::chrono::duration<double>(clock() - start_time).count();
    const double progress = animation_progress(elapsed, display_duration);
    progress_bar->SetValue(progress_percent(progress));
    progress_label->SetLabel(wxEmptyString);
    if (progress >= 1.0) {
        animation_timer.Stop();
        set_active_state();
    }
}

void AnimatedDelayButton::set_active_state() {
    animation_active = false;
    active_subtitle_label->SetLabel(wxString::FromUTF8(delay_subtitle(display_duration)));
    _show_only(active_panel);
}

void AnimatedDelayButton::reset() {
    if (animation_timer.IsRunning()) {
        animation_timer.Stop();
    }
    animation_active = false;
    SetBackgroundColour(wxColour(READY_GREEN));
    _show_only(default_panel);
}

void AnimatedDelayButton::_on_click(wxMouseEvent& event) {
    if (command && !animation_active) {
        command();
    }
    event.Skip();
}

}  // namespace velmora
