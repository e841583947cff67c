// The application key hook on the main window: the space bar's DUMP through
// real key presses, and which presses the hook keeps to itself.
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/window/delay_fixture.h"

namespace velmora::testing {
namespace {

class KeyHookTest : public DelayTest {
  protected:
    void SetUp() override {
        DelayTest::SetUp();
        // As the program's entry binds it: every key press of every window.
        wxTheApp->Bind(wxEVT_CHAR_HOOK, &VelmoraFrame::on_char_hook, frame.get());
    }
    void TearDown() override {
        if (frame) {
            wxTheApp->Unbind(wxEVT_CHAR_HOOK, &VelmoraFrame::on_char_hook, frame.get());
        }
        DelayTest::TearDown();
    }

    void show() {
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(pump_events_until([&] { return frame->IsShownOnScreen(); }));
        pump_events_for(100ms);
    }

    // Presses the left button on the middle of `target` through the X server.
    void click(const wxWindow& target) {
        wxUIActionSimulator sim;
        sim.MouseMove(target.GetScreenRect().GetPosition() + target.GetSize() / 2);
        sim.MouseClick();
    }

    // One key press handed to the hook as the toolkit would; true when the
    // hook passed it on.
    bool hook_passes_on(int key_code, bool ctrl, bool shift, bool alt = false) {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = key_code;
        event.SetControlDown(ctrl);
        event.SetShiftDown(shift);
        event.SetAltDown(alt);
        frame->on_char_hook(event);
        return event.GetSkipped();
    }
};

TEST_F(KeyHookTest, TheSpaceBarDumpsAfterStartDelayWasClickedWithTheMouse) {
    show();
    // A click leaves the keyboard focus wherever the START DELAY button put
    // it: the space bar must still reach the program afterwards.
    click(*frame->animated_delay_button);
    ASSERT_TRUE(pump_events_until([&] { return frame->dump_button->is_armed(); }));
    EXPECT_EQ(status(), "Fading to 0.25s delay...");

    wxUIActionSimulator().Char(WXK_SPACE);
    ASSERT_TRUE(pump_events_until([&] { return !frame->_delay_can_dump(); }))
        << "the space bar did not reach the key hook";
    ASSERT_TRUE(wait_for_audit_status());
    EXPECT_EQ(audit_entries().size(), 1u);
    EXPECT_FALSE(frame->dump_button->is_armed());
}

TEST_F(KeyHookTest, TheSpaceBarGoesToAFocusedTextFieldAndDoesNotDump) {
    auto* field = new wxTextCtrl(frame->panel, wxID_ANY, "", wxPoint(10, 10), wxSize(200, -1));
    show();
    frame->on_start_delay_clicked();
    field->SetFocus();
    ASSERT_TRUE(pump_events_until([&] { return wxWindow::FindFocus() == field; }));

    wxUIActionSimulator().Char(WXK_SPACE);
    ASSERT_TRUE(pump_events_until([&] { return field->GetValue() == " "; }))
        << "the field did not receive the space";
    pump_events_for(100ms);
    EXPECT_TRUE(frame->_delay_can_dump());
    EXPECT_TRUE(frame->dump_button->is_armed());
    EXPECT_TRUE(audit_entries().empty());
}

TEST_F(KeyHookTest, ADumpBySpaceStillPassesTheKeyOnAndNothingToDumpChangesNothing) {
    const std::string status_before = status();
    EXPECT_TRUE(hook_passes_on(WXK_SPACE, false, false));
    settle();
    EXPECT_EQ(status(), status_before);

    frame->on_start_delay_clicked();
    EXPECT_TRUE(hook_passes_on(WXK_SPACE, false, true)) << "Shift+Space dumps and goes on";
    EXPECT_FALSE(frame->_delay_can_dump());
    settle();
    EXPECT_TRUE(shows_dump_text("DUMP! Returned to real-time.")) << status();
    ASSERT_TRUE(wait_for_audit_status());
}

TEST_F(KeyHookTest, OnlyTheLastLetterOfTheHiddenWordIsKeptFromTheWindows) {
    struct Press {
        int key;
        bool ctrl;
        bool shift;
        bool alt;
        bool passed_on;
    };
    const Press presses[] = {
        {'k', true, true, false, true}, {'V', true, true, false, true},
        {'R', true, true, true, true},  // Alt held: not part of the word
        {'R', true, true, false, true}, {'T', true, true, false, false},
        {'K', true, true, false, true}, {'V', true, true, false, true},
        {'R', true, true, false, true}, {'T', false, true, false, true},  // without Ctrl
    };
    for (const Press& p : presses) {
        EXPECT_EQ(hook_passes_on(p.key, p.ctrl, p.shift, p.alt), p.passed_on)
            << static_cast<char>(p.key) << " ctrl=" << p.ctrl << " alt=" << p.alt;
    }
}

}  // namespace
}  // namespace velmora::testing
