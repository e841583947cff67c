#include "controls/wx_test_app.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace velmora::testing {

using namespace std::chrono_literals;

namespace {

// Where test frames appear: clear of the screen's corner so nothing of the
// frame is cut off, the same for every test so failures reproduce.
const wxPoint FRAME_POSITION(40, 40);
constexpr int MARGIN_PX = 24;

void assertion_to_failure(const wxString& file, int line, const wxString& function,
                          const wxString& condition, const wxString& message) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assertion failed in " << function.utf8_string() << ": " << condition.utf8_string()
        << " " << message.utf8_string();
}

}  // namespace

int run_wx_gtests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // wxWidgets owns and deletes the application object it is handed.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "wxWidgets could not start (is DISPLAY set?)\n");
        return 1;
    }
    wxSetAssertHandler(assertion_to_failure);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}

void pump_events_for(std::chrono::milliseconds duration) {
    pump_events_until([] { return false; }, duration);
}

bool pump_events_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    }
    return true;
}

TestFrame::TestFrame(const wxSize& client_size) {
    frame_ = new wxFrame(nullptr, wxID_ANY, "velmora test", FRAME_POSITION);
    frame_->SetClientSize(client_size);
    panel_ = new wxPanel(frame_);
    sizer_ = new wxBoxSizer(wxVERTICAL);
    panel_->SetSizer(sizer_);
    panel_->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
        painted_ = true;
        event.Skip();
    });
    wxEvtHandler::AddFilter(this);
}

TestFrame::~TestFrame() {
    wxEvtHandler::RemoveFilter(this);
    frame_->Destroy();
    // Let wx delete the frame now, so no window of this test outlives it.
    wxTheApp->ProcessIdle();
}

void TestFrame::add(wxWindow* window, const wxSize& min_size) {
    window->SetMinSize(min_size);
    sizer_->Add(window, 0, wxALL, MARGIN_PX);
}

void TestFrame::show() {
    panel_->Layout();
    frame_->Show();
    frame_->Raise();
    const bool shown = pump_events_until([&] { return frame_->IsShownOnScreen() && painted_; });
    ASSERT_TRUE(shown) << "the test frame never appeared on screen";
    // Give the server a moment to settle the frame's first draw.
    pump_events_for(50ms);
}

void TestFrame::press(const wxWindow& target, const wxPoint& at, int button) {
    wxUIActionSimulator sim;
    sim.MouseMove(target.ClientToScreen(at));
    sim.MouseDown(button);
    wait_for_input_handled();
}

void TestFrame::release(int button) {
    wxUIActionSimulator sim;
    sim.MouseUp(button);
    wait_for_input_handled();
}

void TestFrame::click(const wxWindow& target, const wxPoint& at, int button) {
    wxUIActionSimulator sim;
    sim.MouseMove(target.ClientToScreen(at));
    sim.MouseDown(button);
    sim.MouseUp(button);
    wait_for_input_handled();
}

void TestFrame::left_click(const wxWindow& target, const wxPoint& at) {
    click(target, at, wxMOUSE_BTN_LEFT);
}

void TestFrame::left_click_centre(const wxWindow& target) {
    const wxSize size = target.GetClientSize();
    left_click(target, wxPoint(size.x / 2, size.y / 2));
}

void TestFrame::wait_for_input_handled() {
    // Each wait uses its own row of the margin, so the pointer really moves
    // and a late motion of the previous wait cannot be taken for this one.
    // Any motion at either of this wait's spots will do: GTK reports pointer
    // motion as hints and may fold the two moves into one.
    const int row = MARGIN_PX / 2 + (sync_count_++ % 2) * 3;
    const wxPoint first = panel_->ClientToScreen(wxPoint(MARGIN_PX / 2 + 1, row));
    const wxPoint second = panel_->ClientToScreen(wxPoint(MARGIN_PX / 2, row));
    last_motion_on_screen_ = wxDefaultPosition;
    wxUIActionSimulator sim;
    sim.MouseMove(first);
    sim.MouseMove(second);
    const bool arrived = pump_events_until(
        [&] { return last_motion_on_screen_ == first || last_motion_on_screen_ == second; });
    ASSERT_TRUE(arrived) << "the pointer's motion to " << second.x << "," << second.y
                         << " never arrived; last seen at " << last_motion_on_screen_.x << ","
                         << last_motion_on_screen_.y;
}

int TestFrame::FilterEvent(wxEvent& event) {
    if (event.GetEventType() == wxEVT_MOTION) {
        if (const auto* window = wxDynamicCast(event.GetEventObject(), wxWindow)) {
            last_motion_on_screen_ =
                window->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition());
        }
    }
    return Event_Skip;
}

}  // namespace velmora::testing
