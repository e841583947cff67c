/*
 * Shows LedIndicator lamps on screen and checks which pixels belong to the disc and which to the
 * background, and when a colour change leads to a repaint. Tests wait for a disc pixel to appear
 * before they read the others, because painting reaches the screen some time after the call.
 * Repaints are counted by a subclass that stands in for the lamp.
 */
#include "controls/led_indicator.h"

#include <vector>

#include <gtest/gtest.h>

#include "controls/screen_probe.h"
#include "controls/signal_colours.h"
#include "controls/wx_test_app.h"

namespace velmora {
namespace {

using testing::TestFrame;
using testing::wait_for_screen_pixel;

// Counts the repaints that set_color asks for.
class CountingLed : public LedIndicator {
  public:
    using LedIndicator::LedIndicator;
    // Refresh is virtual in wxWindow, so calls made inside LedIndicator arrive here. It has to
    // pass them on, or the lamp would keep its old colour on the screen.
    void Refresh(bool erase_background = true, const wxRect* rect = nullptr) override {
        ++refreshes;
        LedIndicator::Refresh(erase_background, rect);
    }
    int refreshes = 0;
};

// Lamps are created with the frame's panel as parent, which deletes them, so the tests keep plain
// pointers.
class LedIndicatorTest : public ::testing::Test {
  protected:
    // A lamp of `size`, shown on screen.
    CountingLed* show_lamp(const wxSize& size = wxSize(30, 30),
                           const wxString& color = SIGNAL_RED) {
        auto* lamp = new CountingLed(frame.panel(), size, color);
        frame.add(lamp, size);
        frame.show();
        return lamp;
    }

    TestFrame frame;
};

TEST_F(LedIndicatorTest, DefaultLampIsA30PixelRedDisc) {
    auto* lamp = new LedIndicator(frame.panel());
    frame.add(lamp, lamp->GetMinSize());
    frame.show();

    EXPECT_EQ(lamp->GetSize(), wxSize(30, 30));
    EXPECT_EQ(lamp->GetMinSize(), wxSize(30, 30));
    EXPECT_EQ(wait_for_screen_pixel(*lamp, {15, 15}, wxColour(SIGNAL_RED)), wxColour(SIGNAL_RED));
    // The 2-pixel margin and the corners show the panel, not the disc.
    const wxColour background = lamp->GetBackgroundColour();
    // Radius 13 around (15, 15) spans 2 to 28 on each axis, so 0 and 29 lie outside the disc.
    // These reads need no wait, as the centre pixel has already appeared.
    for (const wxPoint at : {wxPoint(0, 0), wxPoint(29, 29), wxPoint(0, 15), wxPoint(15, 29)}) {
        EXPECT_EQ(testing::screen_pixel(*lamp, at), background) << at.x << "," << at.y;
    }
}

TEST_F(LedIndicatorTest, DiscFollowsTheShorterSideAndStaysCentred) {
    struct Case {
        wxSize size;
        std::vector<wxPoint> disc;
        std::vector<wxPoint> background;
    };
    // At 31x31 the disc spans 2 to 29, so x = 4 and 27 are inside and 0 and 30 outside. At 40x30
    // it spans 7 to 33 across, so 8 and 31 are inside and 5 and 35 outside.
    const Case cases[] = {
        // Radius 13.5 around (15.5, 15.5).
        {{31, 31}, {{15, 15}, {4, 15}, {27, 15}}, {{0, 15}, {30, 15}, {1, 1}}},
        // Radius 13 around (20, 15): the wide lamp keeps a round disc in its middle.
        {{40, 30}, {{20, 15}, {8, 15}, {31, 15}}, {{5, 15}, {35, 15}, {20, 0}, {20, 29}}},
    };
    for (const Case& c : cases) {
        // Each size gets a window of its own, so the lamps do not share a layout. It goes away at
        // the end of the pass.
        TestFrame own_frame;
        auto* lamp = new LedIndicator(own_frame.panel(), c.size, SIGNAL_GREEN);
        own_frame.add(lamp, c.size);
        own_frame.show();
        const wxColour background = lamp->GetBackgroundColour();
        for (const wxPoint& at : c.disc) {
            EXPECT_EQ(wait_for_screen_pixel(*lamp, at, wxColour(SIGNAL_GREEN)),
                      wxColour(SIGNAL_GREEN))
                << c.size.x << "x" << c.size.y << " at " << at.x << "," << at.y;
        }
        for (const wxPoint& at : c.background) {
            EXPECT_EQ(testing::screen_pixel(*lamp, at), background)
                << c.size.x << "x" << c.size.y << " at " << at.x << "," << at.y;
        }
    }
}

TEST_F(LedIndicatorTest, RepaintsOnlyWhenTheColourChanges) {
    CountingLed* lamp = show_lamp();
    ASSERT_EQ(wait_for_screen_pixel(*lamp, {15, 15}, wxColour(SIGNAL_RED)), wxColour(SIGNAL_RED));
    // Counting starts after the first paint, so the numbers below come from set_color alone.
    lamp->refreshes = 0;

    // The meter timer sends the same colour again and again.
    lamp->set_color(SIGNAL_RED);
    // The same red in capitals counts as no change, since the texts are compared without regard to
    // case.
    lamp->set_color("#DC3545");
    EXPECT_EQ(lamp->refreshes, 0);

    lamp->set_color(SIGNAL_GREEN);
    EXPECT_EQ(lamp->refreshes, 1);
    EXPECT_EQ(wait_for_screen_pixel(*lamp, {15, 15}, wxColour(SIGNAL_GREEN)),
              wxColour(SIGNAL_GREEN));

    lamp->set_color(SIGNAL_GREEN);
    EXPECT_EQ(lamp->refreshes, 1);
    lamp->set_color(SIGNAL_RED);
    EXPECT_EQ(lamp->refreshes, 2);
    EXPECT_EQ(wait_for_screen_pixel(*lamp, {15, 15}, wxColour(SIGNAL_RED)), wxColour(SIGNAL_RED));
}

TEST_F(LedIndicatorTest, CapitalColourTextMatchesSmallLetters) {
    // Here the lamp holds the capitals and the new text the small letters, the reverse of the case
    // in the repaint test.
    CountingLed* lamp = show_lamp(wxSize(30, 30), BRIGHT_RED);
    lamp->set_color("#ff1111");
    EXPECT_EQ(lamp->refreshes, 0);
    EXPECT_EQ(wait_for_screen_pixel(*lamp, {15, 15}, wxColour(BRIGHT_RED)), wxColour(BRIGHT_RED));
}

TEST_F(LedIndicatorTest, UnreadableColourTextKeepsTheLastColour) {
    CountingLed* lamp = show_lamp();
    lamp->set_color("not a colour");
    lamp->set_color("");
    // Text that gives no colour must be turned away before anything is stored or repainted.
    EXPECT_EQ(lamp->refreshes, 0);
    EXPECT_EQ(wait_for_screen_pixel(*lamp, {15, 15}, wxColour(SIGNAL_RED)), wxColour(SIGNAL_RED));
}

TEST_F(LedIndicatorTest, LampTooSmallForADiscShowsOnlyItsBackground) {
    // The radius is half the side less the 2-pixel margin: 1.5 - 2 = -0.5, so there is no disc to
    // draw.
    CountingLed* lamp = show_lamp(wxSize(3, 3));
    const wxColour background = lamp->GetBackgroundColour();
    EXPECT_EQ(wait_for_screen_pixel(*lamp, {1, 1}, background), background);
    const wxImage image = testing::capture_client_area(*lamp);
    // Looks at all nine pixels, since the centre alone would not show a stray red one at the edge.
    EXPECT_EQ(testing::count_pixels(image, wxRect(0, 0, 3, 3), wxColour(SIGNAL_RED)), 0);
}

}  // namespace
}  // namespace velmora
