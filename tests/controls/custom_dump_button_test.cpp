/*
 * Arms and disarms a CustomDumpButton and checks its look and its answer to simulated mouse
 * presses in both states. Enable switches the state and returns whether it changed, while the
 * toolkit's own enabled flag stays true. The look is read from the window properties and from the
 * screen, and the fixture's command counts the presses that get through.
 */
#include "controls/custom_dump_button.h"

#include <gtest/gtest.h>
#include <wx/settings.h>

#include "controls/screen_probe.h"
#include "controls/signal_colours.h"
#include "controls/wx_test_app.h"

namespace velmora {
namespace {

using testing::cursor_shape;
using testing::wait_for_screen_pixel;

// A point on the button's own face, clear of both labels.
const wxPoint FACE_POINT(6, 6);

class CustomDumpButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        button = new CustomDumpButton(frame.panel(), [this] { ++commands; });
        frame.add(button, wxSize(300, 160));
        frame.show();
    }

    wxWindow* main_label() const { return button->FindWindow("main_label"); }
    wxWindow* subtitle_label() const { return button->FindWindow("subtitle_label"); }
    wxColour shown_background() const {
        // The colour to wait for comes from the button's own property, but the result comes from
        // the screen, so callers compare their expected colour with what was really drawn.
        return wait_for_screen_pixel(*button, FACE_POINT, button->GetBackgroundColour());
    }

    testing::TestFrame frame;
    CustomDumpButton* button = nullptr;
    int commands = 0;
};

TEST_F(CustomDumpButtonTest, StartsDisarmedAndIgnoresPresses) {
    const wxColour button_face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    EXPECT_FALSE(button->is_armed());
    EXPECT_EQ(shown_background(), button_face);
    EXPECT_EQ(main_label()->GetForegroundColour(),
              wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    EXPECT_TRUE(subtitle_label()->IsShown());
    EXPECT_EQ(cursor_shape(button->GetCursor()), cursor_shape(wxCursor(wxCURSOR_DEFAULT)));

    frame.left_click(*button, FACE_POINT);
    // wxWidgets does not pass mouse events from a child window up to its parent, so a press on a
    // label takes a path of its own and is tried separately.
    frame.left_click_centre(*main_label());
    frame.left_click_centre(*subtitle_label());
    EXPECT_EQ(commands, 0);
}

TEST_F(CustomDumpButtonTest, ArmedLookIsBrightRedWithWhiteDumpAndAHand) {
    EXPECT_TRUE(button->Enable());
    EXPECT_TRUE(button->is_armed());
    EXPECT_EQ(shown_background(), wxColour(BRIGHT_RED));
    EXPECT_EQ(main_label()->GetForegroundColour(), *wxWHITE);
    EXPECT_FALSE(subtitle_label()->IsShown());
    EXPECT_EQ(cursor_shape(button->GetCursor()), cursor_shape(wxCursor(wxCURSOR_HAND)));
    // Guards the cursor checks: if cursor_shape gave one value for both cursors, they would pass
    // whatever the button did.
    EXPECT_NE(cursor_shape(wxCursor(wxCURSOR_HAND)), cursor_shape(wxCursor(wxCURSOR_DEFAULT)));

    // "DUMP" is drawn in white, and centred again now that the subtitle is gone.
    const wxRect label = main_label()->GetRect();
    const wxImage shown = testing::capture_client_area(*button);
    EXPECT_GT(testing::count_pixels(shown, label, *wxWHITE), 0);
    const int label_middle = label.y + label.height / 2;
    // Both middles come from whole-pixel halving, so they may differ by one.
    EXPECT_NEAR(label_middle, button->GetClientSize().y / 2, 1);
}

TEST_F(CustomDumpButtonTest, ArmingAgainChangesNothingButReportsNoChange) {
    EXPECT_TRUE(button->Enable(true));
    // Follows the wxWindow::Enable convention, where false means that the window was already in
    // the requested state and not that the call failed.
    EXPECT_FALSE(button->Enable(true));
    EXPECT_TRUE(button->is_armed());
    EXPECT_EQ(shown_background(), wxColour(BRIGHT_RED));
}

TEST_F(CustomDumpButtonTest, ArmedPressRunsTheCommandOnceWhereverItLands) {
    button->Enable(true);
    struct Where {
        const char* name;
        const wxWindow* window;
        wxPoint at;
    };
    const wxRect label = main_label()->GetRect();
    // The second place is a child window and the other two are the button itself. x = 150 is the
    // middle of the 300-pixel width, and the last point lies 4 pixels above the bottom edge.
    const Where places[] = {
        {"face", button, FACE_POINT},
        {"DUMP label", main_label(), wxPoint(label.width / 2, label.height / 2)},
        {"bottom edge", button, wxPoint(150, button->GetClientSize().y - 4)},
    };
    for (const Where& where : places) {
        const int before = commands;
        frame.left_click(*where.window, where.at);
        EXPECT_EQ(commands, before + 1) << where.name;
    }
}

TEST_F(CustomDumpButtonTest, CommandRunsOnThePressNotTheRelease) {
    button->Enable(true);
    // Press and release are sent apart to tell the two moments from each other: a command tied to
    // the release would leave the count at 0 here.
    frame.press(*button, FACE_POINT, wxMOUSE_BTN_LEFT);
    EXPECT_EQ(commands, 1);
    frame.release(wxMOUSE_BTN_LEFT);
    EXPECT_EQ(commands, 1);
}

TEST_F(CustomDumpButtonTest, RightAndMiddleButtonsRunNothing) {
    button->Enable(true);
    frame.click(*button, FACE_POINT, wxMOUSE_BTN_RIGHT);
    frame.click(*button, FACE_POINT, wxMOUSE_BTN_MIDDLE);
    EXPECT_EQ(commands, 0);
}

TEST_F(CustomDumpButtonTest, DisarmingBringsBackTheGreyLookAndStopsPresses) {
    button->Enable(true);
    frame.left_click(*button, FACE_POINT);
    // Proves that presses got through while armed, so the unchanged count at the end is due to the
    // disarming.
    ASSERT_EQ(commands, 1);

    button->Enable(false);
    EXPECT_FALSE(button->is_armed());
    EXPECT_EQ(shown_background(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    EXPECT_TRUE(subtitle_label()->IsShown());
    EXPECT_EQ(cursor_shape(button->GetCursor()), cursor_shape(wxCursor(wxCURSOR_DEFAULT)));
    frame.left_click(*button, FACE_POINT);
    EXPECT_EQ(commands, 1);
    // Never disabled for the toolkit, or it would stop delivering the presses.
    EXPECT_TRUE(button->IsEnabled());
    // IsThisEnabled reads the window's own flag alone, whereas IsEnabled also depends on its
    // parents.
    EXPECT_TRUE(button->IsThisEnabled());
}

TEST_F(CustomDumpButtonTest, ArmedButtonWithoutACommandIgnoresPresses) {
    auto* bare = new CustomDumpButton(frame.panel());
    frame.add(bare, wxSize(300, 160));
    frame.panel()->Layout();
    bare->Enable(true);
    // Seeing the red on the screen first makes sure that the press below lands on a button that is
    // laid out, painted and armed.
    ASSERT_EQ(wait_for_screen_pixel(*bare, FACE_POINT, wxColour(BRIGHT_RED)), wxColour(BRIGHT_RED));
    frame.left_click(*bare, FACE_POINT);
    EXPECT_EQ(commands, 0);
}

}  // namespace
}  // namespace velmora
