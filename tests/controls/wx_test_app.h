// Running GoogleTest inside a live wxWidgets application, for suites that
// create real windows: the app, event pumping, and a frame per test that can
// press mouse buttons through the X server and wait until they are handled.
#pragma once

#include <chrono>
#include <functional>

#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

namespace velmora::testing {

// Initialises wxWidgets (GTK on the session's DISPLAY), runs every registered
// test and cleans up. A failed wx assertion becomes a test failure instead of
// a dialog that would hang the run.
int run_wx_gtests(int argc, char** argv);

// Handles pending GUI events (input, paints, timers) for about `duration`.
void pump_events_for(std::chrono::milliseconds duration);

// Handles GUI events until `done` holds or `timeout` has passed; returns done().
// Use it to wait for something that must happen, never to time it.
bool pump_events_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A top-level window for one test: a frame at a fixed place on the screen
// with a panel whose vertical sizer holds the controls under test, with a free
// margin around them. Destroyed with the object.
class TestFrame : private wxEventFilter {
  public:
    explicit TestFrame(const wxSize& client_size = wxSize(480, 480));
    ~TestFrame();
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    // The parent for the controls under test.
    wxPanel* panel() const { return panel_; }
    // Adds `window` to the panel's sizer at its minimum size `min_size`.
    void add(wxWindow* window, const wxSize& min_size);
    // Shows the frame and waits until it is on screen and has been painted.
    void show();

    // Presses and releases `button` at `at` (client coordinates of `target`)
    // through the X server, then waits until every event of that press has
    // been handled, so the caller can check at once what it caused.
    void click(const wxWindow& target, const wxPoint& at, int button);
    void left_click(const wxWindow& target, const wxPoint& at);
    void left_click_centre(const wxWindow& target);
    // Only the press, or only the release, with the same waiting.
    void press(const wxWindow& target, const wxPoint& at, int button);
    void release(int button);

  private:
    // Moves the pointer onto the free margin and waits for the motion to
    // arrive: X delivers events in order, so everything sent before it has
    // been handled by then.
    void wait_for_input_handled();
    // Notes where the pointer moved, whichever window gets the motion: while
    // a button is held, the window under the press keeps all of them.
    int FilterEvent(wxEvent& event) override;

    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
    wxBoxSizer* sizer_ = nullptr;
    wxPoint last_motion_on_screen_ = wxDefaultPosition;
    bool painted_ = false;
    int sync_count_ = 0;
};

}  // namespace velmora::testing
