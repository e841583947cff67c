/*
 * Drives an AnimatedDelayButton in a shown window through its idle, progress and in-delay faces,
 * on a clock that the fixture owns. A test sets `now` and pumps events until the control's own
 * timer has read the new time, so delays of many seconds need not pass in real time. Results are
 * read from the child windows by name, from the control's getters and, for colours, from the
 * screen. Simulated presses go through the frame, and the command they run adds to `commands`.
 */
#include "controls/animated_delay_button.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "controls/screen_probe.h"
#include "controls/signal_colours.h"
#include "controls/wx_test_app.h"

namespace velmora {
namespace {

using std::chrono::steady_clock;
using testing::wait_for_screen_pixel;

const wxColour GREEN(READY_GREEN);
const wxColour AMBER("#ffc107");
// A point on a face, clear of its labels and of the gauge.
const wxPoint FACE_POINT(6, 6);

// The clock counts in whole ticks, and a duration in double does not convert to that by itself.
// The cast drops any fraction of a tick.
steady_clock::duration seconds(double value) {
    return std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(value));
}

// GoogleTest builds a new fixture for each test, so the clock, the counter and the button start
// afresh. The panel is the button's parent and deletes it; `button` is only a view.
class AnimatedDelayButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The second lambda reads the field at each call, so assigning `now` moves the control's
        // time without telling the control.
        button = new AnimatedDelayButton(
            frame.panel(), [this] { ++commands; }, [this] { return now; });
        frame.add(button, wxSize(300, 100));
        frame.show();
    }

    // The one face that shows, by its name; "" when none or several show.
    std::string shown_face() const {
        std::string shown;
        for (const char* face : {"default_panel", "progress_panel", "active_panel"}) {
            if (button->FindWindow(face)->IsShown()) {
                if (!shown.empty()) {
                    // Two visible faces give the same answer as none, so a check against a face's
                    // name fails on an overlap too.
                    return "";
                }
                shown = face;
            }
        }
        return shown;
    }
    // The search goes down through all descendants, so labels inside a face are found from the
    // button. An unknown name gives null, which the callers here dereference unchecked: renaming a
    // child window in the control means renaming it here.
    wxWindow* part(const char* name) const { return button->FindWindow(name); }
    int gauge_value() const { return static_cast<wxGauge*>(part("progress_bar"))->GetValue(); }
    std::string subtitle() const { return part("active_subtitle_label")->GetLabel().utf8_string(); }

    // Moves the injected clock and lets the animation timer see it.
    void advance_to(double seconds_after_start, int expected_percent) {
        now = start + seconds(seconds_after_start);
        // The clock stands still while events are pumped, so the gauge settles on one value and
        // can be compared for equality.
        EXPECT_TRUE(testing::pump_events_until([&] { return gauge_value() == expected_percent; }))
            << "at " << seconds_after_start << " s the gauge reads " << gauge_value() << ", not "
            << expected_percent;
    }
    // Waits for the change of face rather than a gauge value, since that change is what marks the
    // end of a run.
    void advance_to_end(double seconds_after_start) {
        now = start + seconds(seconds_after_start);
        EXPECT_TRUE(testing::pump_events_until([&] { return shown_face() == "active_panel"; }))
            << "no IN DELAY face at " << seconds_after_start << " s";
    }

    testing::TestFrame frame;
    AnimatedDelayButton* button = nullptr;
    int commands = 0;
    // A fixed point one hour past the clock's epoch, so it differs from a default time_point. It
    // must stay declared before `now`, which is initialised from it.
    const steady_clock::time_point start = steady_clock::time_point() + std::chrono::hours(1);
    steady_clock::time_point now = start;
};

TEST_F(AnimatedDelayButtonTest, StartsIdleOnTheStartDelayFace) {
    EXPECT_EQ(shown_face(), "default_panel");
    EXPECT_EQ(part("default_label")->GetLabel(), "START DELAY");
    EXPECT_FALSE(button->is_animation_active());
    EXPECT_FALSE(button->is_timer_running());
    EXPECT_EQ(button->get_display_duration(), 0.0);
    EXPECT_EQ(testing::cursor_shape(button->GetCursor()),
              testing::cursor_shape(wxCursor(wxCURSOR_HAND)));
    EXPECT_EQ(wait_for_screen_pixel(*part("default_panel"), FACE_POINT, GREEN), GREEN);
    // The idle face is drawn, with its white title on it.
    const wxImage face = testing::capture_client_area(*part("default_panel"));
    EXPECT_GT(testing::count_pixels(face, part("default_label")->GetRect(), *wxWHITE), 0);
}

TEST_F(AnimatedDelayButtonTest, ProgressFollowsTheClockThenShowsInDelay) {
    button->start_animation(7.5);
    EXPECT_EQ(shown_face(), "progress_panel");
    EXPECT_TRUE(button->is_animation_active());
    EXPECT_TRUE(button->is_timer_running());
    EXPECT_EQ(gauge_value(), 0);
    const wxWindow& face = *part("progress_panel");
    const wxPoint below_gauge(face.GetClientSize().x / 2, face.GetClientSize().y - 4);
    EXPECT_EQ(wait_for_screen_pixel(face, below_gauge, AMBER), AMBER);

    struct Tick {
        double seconds;
        int percent;
    };
    // 0.75 / 7.5 is 10 % and 3.75 / 7.5 is 50 %. 7.4925 / 7.5 is 99.9 %, which is cut to 99, so
    // the gauge does not read 100 before the end.
    for (const Tick tick : {Tick{0.75, 10}, Tick{3.75, 50}, Tick{7.4925, 99}}) {
        advance_to(tick.seconds, tick.percent);
        EXPECT_EQ(shown_face(), "progress_panel") << tick.seconds;
    }

    advance_to_end(7.5);
    EXPECT_EQ(gauge_value(), 100);
    EXPECT_FALSE(button->is_animation_active());
    EXPECT_FALSE(button->is_timer_running());
    EXPECT_EQ(part("active_main_label")->GetLabel(), "IN DELAY");
    EXPECT_EQ(subtitle(), "7.50s Delay");
    EXPECT_EQ(wait_for_screen_pixel(*part("active_panel"), FACE_POINT, GREEN), GREEN);
}

TEST_F(AnimatedDelayButtonTest, LateTickJumpsStraightToInDelay) {
    button->start_animation(2.0);
    // 60 s into a 2 s run is 30 times the duration, yet the gauge stops at 100. The subtitle gives
    // the duration asked for, not the time that passed.
    advance_to_end(60.0);
    EXPECT_EQ(gauge_value(), 100);
    EXPECT_EQ(subtitle(), "2.00s Delay");
}

TEST_F(AnimatedDelayButtonTest, SecondStartWhileRunningChangesNothing) {
    button->start_animation(7.5);
    advance_to(1.5, 20);
    // Had this call restarted the run at 1.5 s, the check at 3.75 s would find 2.25 / 7.5 = 30 %.
    // Had it only changed the duration, it would find 3.75 / 20, cut to 18 %. Only the untouched
    // first run gives 50 %.
    button->start_animation(20.0);
    EXPECT_EQ(button->get_display_duration(), 7.5);
    // Still timed from the first start.
    advance_to(3.75, 50);
    advance_to_end(7.5);
    EXPECT_EQ(subtitle(), "7.50s Delay");
}

TEST_F(AnimatedDelayButtonTest, PressesRunTheCommandExceptDuringProgress) {
    struct Where {
        const char* window;
        wxPoint at;  // CENTRE for the middle of the window
        bool command_runs;
    };
    const wxPoint CENTRE = wxDefaultPosition;
    const auto press_each = [&](const char* state, std::initializer_list<Where> places) {
        for (const Where& where : places) {
            // Counting from the value before each press keeps one wrong place from failing the
            // places after it.
            const int before = commands;
            const wxWindow& window = *part(where.window);
            if (where.at == CENTRE) {
                frame.left_click_centre(window);
            } else {
                frame.left_click(window, where.at);
            }
            EXPECT_EQ(commands, before + (where.command_runs ? 1 : 0))
                << where.window << " while " << state;
        }
    };

    press_each("idle", {{"default_label", CENTRE, true}, {"default_panel", FACE_POINT, true}});
    button->start_animation(7.5);
    press_each("running", {{"progress_bar", CENTRE, false},
                           {"progress_label", CENTRE, false},
                           {"progress_panel", FACE_POINT, false}});
    advance_to_end(7.5);
    press_each("in delay", {{"active_main_label", CENTRE, true},
                            {"active_subtitle_label", CENTRE, true},
                            {"active_panel", FACE_POINT, true}});
    // The cursor stays a hand throughout, presses ignored or not.
    EXPECT_EQ(testing::cursor_shape(button->GetCursor()),
              testing::cursor_shape(wxCursor(wxCURSOR_HAND)));
}

TEST_F(AnimatedDelayButtonTest, CommandThatStartsTheAnimationRunsOncePerPress) {
    // The main window's handler starts the animation from inside the press.
    auto* started = new AnimatedDelayButton(frame.panel(), [&] {
        // The handler looks the button up by name because `started` cannot be used inside its own
        // `auto` initialiser.
        ++commands;
        static_cast<AnimatedDelayButton*>(frame.panel()->FindWindow("starter"))
            ->start_animation(7.5);
    });
    // Must come before the first press, or the handler's lookup finds nothing to start.
    started->SetName("starter");
    frame.add(started, wxSize(300, 100));
    // The frame was already shown in SetUp, so the new button needs a fresh layout before its
    // centre can be clicked.
    frame.panel()->Layout();
    frame.left_click_centre(*started);
    EXPECT_EQ(commands, 1);
    EXPECT_TRUE(started->is_animation_active());
    frame.left_click_centre(*started);
    EXPECT_EQ(commands, 1);
}

TEST_F(AnimatedDelayButtonTest, ControlWithoutACommandIgnoresPresses) {
    auto* bare = new AnimatedDelayButton(frame.panel());
    frame.add(bare, wxSize(300, 100));
    frame.panel()->Layout();
    frame.left_click_centre(*bare);
    // A zero duration leads straight to the in-delay face, so the next press tests the other face
    // that accepts presses.
    bare->start_animation(0.0);
    frame.left_click_centre(*bare);
    EXPECT_EQ(commands, 0);
}

TEST_F(AnimatedDelayButtonTest, ResetDuringProgressStopsAtOnceAndAllowsAFreshStart) {
    button->start_animation(7.5);
    advance_to(3.75, 50);

    button->reset();
    EXPECT_FALSE(button->is_timer_running());
    EXPECT_FALSE(button->is_animation_active());
    EXPECT_EQ(shown_face(), "default_panel");
    EXPECT_EQ(button->GetBackgroundColour(), GREEN);
    // A tick that was already on its way changes nothing.
    now = start + seconds(10.0);
    // The clock is now past the 7.5 s of the stopped run, so a leftover tick that still counted
    // would bring up the in-delay face within this wait.
    testing::pump_events_for(std::chrono::milliseconds(60));
    EXPECT_EQ(shown_face(), "default_panel");

    // A new start is timed from its own moment, with an empty gauge.
    const steady_clock::time_point second_start = now;
    button->start_animation(5.0);
    EXPECT_EQ(gauge_value(), 0);
    // 2.5 / 5 is 50 %. Measured from the first start it would be 12.5 s, well past the end.
    // advance_to does not fit here, as it counts from `start`.
    now = second_start + seconds(2.5);
    EXPECT_TRUE(testing::pump_events_until([&] { return gauge_value() == 50; }));
    EXPECT_EQ(shown_face(), "progress_panel");
}

TEST_F(AnimatedDelayButtonTest, ResetFromInDelayShowsStartDelay) {
    button->start_animation(7.5);
    advance_to_end(7.5);
    button->reset();
    EXPECT_EQ(shown_face(), "default_panel");
    EXPECT_EQ(wait_for_screen_pixel(*part("default_panel"), FACE_POINT, GREEN), GREEN);
    // Resetting a button that is already idle leaves it idle.
    button->reset();
    EXPECT_EQ(shown_face(), "default_panel");
}

TEST_F(AnimatedDelayButtonTest, DurationOfZeroOrLessShowsInDelayAtOnce) {
    // NaN compares false with everything, so a plain `duration <= 0` test would let it through.
    const double durations[] = {0.0, -1.5, std::numeric_limits<double>::quiet_NaN()};
    for (const double duration : durations) {
        // Without this, the in-delay face left by the previous duration would satisfy the checks
        // for the next one.
        button->reset();
        button->start_animation(duration);
        // No events are pumped before this check, so start_animation itself has to change the
        // face, without waiting for a tick.
        EXPECT_EQ(shown_face(), "active_panel") << duration;
        EXPECT_FALSE(button->is_animation_active()) << duration;
        EXPECT_FALSE(button->is_timer_running()) << duration;
    }
    button->reset();
    button->start_animation(0.0);
    EXPECT_EQ(subtitle(), "0.00s Delay");
}

TEST_F(AnimatedDelayButtonTest, LongerSubtitleStaysCentred) {
    button->start_animation(7.5);
    advance_to_end(7.5);
    button->reset();
    // The second run is timed from here. If `now` stayed at 7.5 s, moving to 30 s would be only
    // 22.5 s into the run and the in-delay face would not come.
    now = start;
    button->start_animation(30.0);
    advance_to_end(30.0);
    ASSERT_EQ(subtitle(), "30.00s Delay");
    const wxRect label = part("active_subtitle_label")->GetRect();
    const int face_middle = part("active_panel")->GetClientSize().x / 2;
    // Halving whole pixels can round the two middles differently, hence the tolerance of one.
    EXPECT_NEAR(label.x + label.width / 2, face_middle, 1);
    // The label must have grown from the width of "7.50s Delay" to that of the longer text, or its
    // end would be cut off.
    EXPECT_EQ(label.width, part("active_subtitle_label")->GetBestSize().x);
}

}  // namespace
}  // namespace velmora
