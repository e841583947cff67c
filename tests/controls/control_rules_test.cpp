#include "controls/control_rules.h"

#include <cmath>
#include <limits>
#include <locale>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LedDiscGeometry, CentresTheDiscTwoPixelsClearOfTheNearerEdges) {
    struct Case {
        int width, height;
        double centre_x, centre_y, radius;
    };
    const Case cases[] = {
        {30, 30, 15.0, 15.0, 13.0},                         // the main window's lamp
        {31, 31, 15.5, 15.5, 13.5},                         // odd sizes keep their half pixel
        {40, 30, 20.0, 15.0, 13.0},                         // the shorter side sets the radius
        {30, 40, 15.0, 20.0, 13.0}, {4, 4, 2.0, 2.0, 0.0},  // too small for a disc
        {3, 9, 1.5, 4.5, -0.5},
    };
    for (const Case& c : cases) {
        const DiscGeometry disc = led_disc_geometry(c.width, c.height);
        EXPECT_DOUBLE_EQ(disc.centre_x, c.centre_x) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(disc.centre_y, c.centre_y) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(disc.radius, c.radius) << c.width << "x" << c.height;
    }
}

TEST(SameColourText, IgnoresLetterCaseOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"#dc3545", "#dc3545", true},  {"#dc3545", "#DC3545", true}, {"#FF1111", "#ff1111", true},
        {"#dc3545", "#dc3546", false}, {"#dc3545", "#dc354", false}, {"#dc3545", "dc3545", false},
        {"#198754", "#dc3545", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_colour_text(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}

TEST(AnimationProgress, IsTheElapsedShareOfTheDurationCappedAtOne) {
    const double not_a_number = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double elapsed, duration, progress;
    };
    const Case cases[] = {
        {0.0, 7.5, 0.0},
        {3.75, 7.5, 0.5},
        {7.5, 7.5, 1.0},
        {20.0, 7.5, 1.0},  // a late tick still ends at 1
        {-1.0, 7.5, 0.0},  // a clock that reads before the start never makes a negative gauge
        // No duration to divide by: the animation counts as over at once.
        {0.0, 0.0, 1.0},
        {5.0, -2.0, 1.0},
        {5.0, not_a_number, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(animation_progress(c.elapsed, c.duration), c.progress)
            << c.elapsed << " s of " << c.duration << " s";
    }
}

TEST(ProgressPercent, TruncatesSoOnlyTheEndReadsAHundred) {
    struct Case {
        double progress;
        int percent;
    };
    const Case cases[] = {
        {0.0, 0}, {0.1, 10}, {0.5, 50}, {0.999, 99}, {0.99999, 99}, {1.0, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress_percent(c.progress), c.percent) << c.progress;
    }
    // The gauge reaches 100 only at the full duration, not a tick before it.
    EXPECT_EQ(progress_percent(animation_progress(7.4925, 7.5)), 99);
}

TEST(DelaySubtitle, WritesTwoDecimalsAndTheUnit) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {7.5, "7.50s Delay"},   {30.0, "30.00s Delay"},   {0.0, "0.00s Delay"},
        {7.123, "7.12s Delay"}, {29.999, "30.00s Delay"}, {12.345678, "12.35s Delay"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(delay_subtitle(c.seconds), c.text) << c.seconds;
    }
}

// A locale that writes a decimal comma, as a German or French desktop does.
struct DecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(DelaySubtitle, KeepsTheDecimalPointUnderADecimalCommaLocale) {
    // std::locale owns and releases the facet it is given.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    const std::string text = delay_subtitle(7.5);
    std::locale::global(previous);
    EXPECT_EQ(text, "7.50s Delay");
}

}  // namespace
}  // namespace velmora
