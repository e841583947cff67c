// The main window as it is built: its frame, its widgets and their first states.
#include "app/window/window_fixture.h"
#include "controls/ui_components.h"

#include <wx/arrstr.h>

namespace velmora::testing {
namespace {

TEST_F(WindowTest, IsAHiddenFixedSizeFrameThatCannotBeResized) {
    // The fixture constructs the frame without calling Show(), so a test that needs it on screen
    // has to show it itself.
    EXPECT_FALSE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), "Velmora");
    EXPECT_EQ(frame->GetSize(), wxSize(500, 550));
    // Style flags are single bits: a masked result of 0 means the style is absent, anything else
    // that it is set.
    EXPECT_EQ(frame->GetWindowStyleFlag() & wxRESIZE_BORDER, 0);
    EXPECT_NE(frame->GetWindowStyleFlag() & wxCLOSE_BOX, 0);
    EXPECT_NE(frame->GetWindowStyleFlag() & wxMINIMIZE_BOX, 0);
    EXPECT_EQ(frame->GetMenuBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar(), nullptr);
}

TEST_F(WindowTest, StartsIdleBeforeTheStartUpSequenceRuns) {
    // These are the values left by construction alone. The start-up sequence is due 100 ms later
    // and runs only when events are pumped, so a settle() or finish_startup() before these checks
    // could let it change them.
    EXPECT_EQ(status(), "Initializing...");
    EXPECT_FALSE(frame->dump_button->is_armed());
    EXPECT_FALSE(frame->animated_delay_button->is_animation_active());
    for (wxGauge* gauge : {frame->vu_meter_L, frame->vu_meter_R}) {
        EXPECT_EQ(gauge->GetRange(), 125);
        EXPECT_EQ(gauge->GetValue(), 0);
    }
    EXPECT_EQ(frame->APP_VERSION, "1.1.2");
    // Compares addresses: the session must point at the processor's own lock, not at an equal but
    // separate one, or the two would not exclude each other.
    EXPECT_EQ(frame->session().audio_lock, &frame->session().proc->lock);
    EXPECT_EQ(frame->session().input_mode, "device");
    EXPECT_EQ(frame->session().stream, nullptr);
    EXPECT_FALSE(frame->session().audit_trail_folder.empty());
}

TEST_F(WindowTest, FooterHoldsThreeCentredButtonsOverTheVersionLine) {
    frame->Show();
    // An assertion, not an expectation: the positions read below mean nothing if the frame never
    // reached the screen.
    ASSERT_TRUE(pump_events_until([&] { return frame->IsShownOnScreen(); }));
    wxButton* buttons[] = {frame->settings_button, frame->help_button, frame->about_button};
    const char* labels[] = {"Settings", "Help", "About"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->GetLabel(), labels[i]);
        EXPECT_TRUE(buttons[i]->IsEnabled());
        EXPECT_EQ(buttons[i]->GetParent(), frame->footer_panel);
    }
    // In order, 5 pixels apart, centred as a group.
    EXPECT_EQ(buttons[1]->GetPosition().x, buttons[0]->GetRect().GetRight() + 1 + 5);
    // GetRight() is the last pixel inside the button, hence the + 1. A button at x 100 and 80 wide
    // ends at 179, so the next one starts at 179 + 1 + 5 = 185.
    EXPECT_EQ(buttons[2]->GetPosition().x, buttons[1]->GetRect().GetRight() + 1 + 5);
    const int left_gap = buttons[0]->GetPosition().x;
    const int right_gap =
        frame->footer_panel->GetClientSize().x - buttons[2]->GetRect().GetRight() - 1;
    // One pixel of tolerance, because an odd remainder cannot be split evenly between the two
    // sides.
    EXPECT_NEAR(left_gap, right_gap, 1);

    EXPECT_EQ(frame->copyright_label->GetLabel(), "Version 1.1.2");
    EXPECT_EQ(frame->copyright_label->GetFont().GetPointSize(), 8);
    EXPECT_EQ(frame->copyright_label->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_GT(frame->copyright_label->GetPosition().y, buttons[0]->GetRect().GetBottom());
}

TEST_F(WindowTest, RowsStackWithTheDumpButtonTakingTheFreeHeight) {
    frame->Show();
    ASSERT_TRUE(pump_events_until([&] { return frame->IsShownOnScreen(); }));
    // The panel fills the client area, so widths measured against the panel below hold for the
    // window too.
    EXPECT_EQ(frame->panel->GetSize(), frame->GetClientSize());

    const wxRect start = frame->animated_delay_button->GetRect();
    const wxRect dump = frame->dump_button->GetRect();
    EXPECT_EQ(start.GetHeight(), 80);
    EXPECT_EQ(start.GetTop(), 10);
    EXPECT_EQ(start.GetLeft(), 10);
    EXPECT_EQ(start.GetWidth(), frame->panel->GetClientSize().x - 20);
    // With top 10 and height 80 the START DELAY button ends at pixel 89, which puts DUMP at 89 + 1
    // + 10 = 100.
    EXPECT_EQ(dump.GetTop(), start.GetBottom() + 1 + 10);
    EXPECT_EQ(dump.GetWidth(), start.GetWidth());
    // Only a lower bound: the height is whatever the other rows leave over.
    EXPECT_GT(dump.GetHeight(), 150);

    // Monitoring row: lamp column and meter column share the width 1 : 3.
    const wxWindow* lamp_column = frame->traffic_light_indicator->GetParent();
    const wxWindow* meter_column = frame->vu_meter_L->GetParent();
    EXPECT_GT(lamp_column->GetPosition().y, dump.GetBottom());
    // The cast keeps the fraction: 359 / 120 in integers would give 2 and fail, although the true
    // ratio is about 2.99.
    EXPECT_NEAR(static_cast<double>(meter_column->GetSize().x) / lamp_column->GetSize().x, 3.0,
                0.3);
    EXPECT_EQ(frame->vu_meter_L->GetSize().x, frame->vu_meter_R->GetSize().x);
    EXPECT_GT(frame->vu_meter_R->GetPosition().y, frame->vu_meter_L->GetPosition().y);

    // The status line spans the window, its text centred, above the footer.
    EXPECT_NE(frame->status_label->GetWindowStyleFlag() & wxALIGN_CENTRE_HORIZONTAL, 0);
    EXPECT_EQ(frame->status_label->GetSize().x, frame->panel->GetClientSize().x - 20);
    EXPECT_GT(frame->footer_panel->GetPosition().y, frame->status_label->GetRect().GetBottom());
}

TEST_F(WindowTest, TheStatusLineStaysCentredAfterLaterTexts) {
    frame->Show();
    ASSERT_TRUE(pump_events_until([&] { return frame->IsShownOnScreen(); }));
    const int full_width = frame->panel->GetClientSize().x - 20;
    // Each action leaves a status text of another length.
    const std::function<void()> actions[] = {
        [&] { finish_startup(); },
        [&] { frame->session().configure_and_start_stream("Unplugged Mic", "Speakers"); },
        [&] { frame->session().on_reset_clicked(); },
    };
    std::string previous = status();
    for (const auto& action : actions) {
        // A timeout inside finish_startup() ends only that helper. The failure is recorded and the
        // loop goes on.
        action();
        settle();
        SCOPED_TRACE(status());
        // An action that left the text unchanged would make the position checks below prove
        // nothing.
        EXPECT_NE(status(), previous);
        previous = status();
        EXPECT_EQ(frame->status_label->GetPosition().x, 10);
        // Centring relies on the label keeping the full width. Shrunk to its text it would still
        // start at x 10, but the words would sit at the left.
        EXPECT_EQ(frame->status_label->GetSize().x, full_width);
    }
}

TEST_F(WindowTest, AStatusTextLongerThanTheLineWrapsAndIsShownWhole) {
    frame->Show();
    ASSERT_TRUE(pump_events_until([&] { return frame->IsShownOnScreen(); }));
    const int full_width = frame->panel->GetClientSize().x - 20;
    const std::string texts[] = {
        "Ready. Open Settings and choose an input other than \"Monitor of Built-in Audio "
        "Analog Stereo\": it would feed \"Built-in Audio Analog Stereo\" back into itself.",
        "Audio ready \u00b7 in: Monitor of Built-in Audio Analog Stereo \u00b7 out: USB "
        "Audio CODEC Analog Stereo",
        "Audio ready \u00b7 in: Monitor of velmora_in \u00b7 out: velmora_out",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // As the audio session sets it.
        static_cast<AudioSessionListener&>(*frame).session_status(text);
        settle();
        // status() turns line breaks back into blanks, so equality shows that wrapping replaced
        // blanks only and dropped or split no word.
        EXPECT_EQ(status(), text);
        const wxString shown = frame->status_label->GetLabel();
        // The '\0' switches off wxSplit's escape character, so a backslash in a text could not
        // hide a line break.
        for (const wxString& line : wxSplit(shown, '\n', '\0')) {
            EXPECT_LE(frame->status_label->GetTextExtent(line).x, full_width) << line;
        }
        EXPECT_EQ(frame->status_label->GetSize().x, full_width);
        // A label shorter than its wrapped text would cut off the lower lines.
        EXPECT_GE(frame->status_label->GetSize().y, frame->status_label->GetTextExtent(shown).y);
        EXPECT_GT(frame->footer_panel->GetPosition().y, frame->status_label->GetRect().GetBottom());
        // A taller status line takes its room from DUMP, the row with the free height, which must
        // stay large all the same.
        EXPECT_GT(frame->dump_button->GetSize().y, 150);
    }
}

}  // namespace
}  // namespace velmora::testing
