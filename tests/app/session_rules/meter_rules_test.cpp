/*
 * Checks the rules behind the signal lamp and the two level gauges, first one by one and then
 * combined in meter_tick. Times are passed in as plain seconds, so no test waits. The lamp and the
 * smoothed levels live in state that the caller hands back on each tick, so a result depends on
 * the ticks before it.
 */
#include "app/meter_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmora {
namespace {

TEST(InputSignal, CountsOnlyLevelsStrictlyAboveTheThreshold) {
    struct Case {
        double level;
        bool signal;
    };
    // The threshold itself, 0.005, still counts as silence.
    const Case cases[] = {{0.0, false}, {0.005, false}, {0.0051, true}, {1.0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(input_has_signal(c.level), c.signal) << c.level;
    }
}

TEST(Lamp, ChangesOnlyAfterTheHoldTimeHasStrictlyPassed) {
    struct Case {
        const char* what;
        LampState before;
        double level;
        double now;
        bool changed;
        bool on_after;
    };
    const double t = 1000.0;
    // A lamp may change once more than 0.5 s have passed since its last change. With the last
    // change at t - 0.5, a tick at t gives exactly 0.5 s and is held, while one at t + 0.01 gives
    // 0.51 s and switches. A clock set back makes the elapsed time negative (-100 s), which also
    // holds the lamp.
    const Case cases[] = {
        {"first signal at start-up", {false, 0.0}, 0.2, t, true, true},
        {"silence keeps a red lamp", {false, 0.0}, 0.0, t, false, false},
        {"signal keeps a green lamp", {true, t - 5}, 0.2, t, false, true},
        {"0.3 s after a change: held", {false, t - 0.3}, 0.2, t, false, false},
        {"exactly 0.5 s after a change: held", {false, t - 0.5}, 0.2, t, false, false},
        {"0.51 s after a change: turns green", {false, t - 0.5}, 0.2, t + 0.01, true, true},
        {"signal ends after the hold", {true, t - 0.6}, 0.005, t, true, false},
        {"clock set back: held", {true, t + 100}, 0.0, t, false, true},
    };
    for (const Case& c : cases) {
        LampState lamp = c.before;
        EXPECT_EQ(step_lamp(lamp, c.level, c.now), c.changed) << c.what;
        EXPECT_EQ(lamp.is_on, c.on_after) << c.what;
        // The time moves only with a real change. If it moved on every tick, frequent ticks would
        // keep the hold from ever running out.
        EXPECT_DOUBLE_EQ(lamp.last_change_time, c.changed ? c.now : c.before.last_change_time)
            << c.what;
    }
}

// At 10.2 only 0.2 s have passed, so the silence is dropped. At 10.6 the hold is over, but the
// level then agrees with the lit lamp, so nothing changes.
TEST(Lamp, ALevelSeenDuringTheHoldIsNotRemembered) {
    LampState lamp{true, 10.0};
    EXPECT_FALSE(step_lamp(lamp, 0.0, 10.2));  // silence within the hold
    EXPECT_FALSE(step_lamp(lamp, 0.3, 10.6));  // signal again once the hold is over
    EXPECT_TRUE(lamp.is_on);
    EXPECT_DOUBLE_EQ(lamp.last_change_time, 10.0);
}

TEST(Gauges, RiseHalfwayAndFallATenthPerTick) {
    struct Case {
        const char* what;
        double start;
        double level;
        std::vector<int> shown;
    };
    // The gauge shows the smoothed level times 125 with the fraction cut off. Rising from 0 to 1
    // gives 0.5, 0.75 and 0.875, shown as 62, 93 and 109. Falling from 1 to 0 keeps nine tenths
    // per tick: 0.9, 0.81 and 0.729, shown as 112, 101 and 91.
    const Case cases[] = {
        {"step up from 0 to 1", 0.0, 1.0, {62, 93, 109, 117, 121, 123}},
        {"step down from 1 to 0", 1.0, 0.0, {112, 101, 91, 82, 73, 66}},
        {"steady level stays", 0.4, 0.4, {50, 50, 50}},
    };
    for (const Case& c : cases) {
        double smoothed = c.start;
        for (std::size_t tick = 0; tick < c.shown.size(); ++tick) {
            smoothed = smooth_level(smoothed, c.level);
            EXPECT_EQ(gauge_value(smoothed), c.shown[tick]) << c.what << ", tick " << tick;
        }
    }
}

TEST(Gauges, StayWithinTheirRange) {
    struct Case {
        double level;
        int value;
    };
    // Full scale is reached only at 1.0, as 0.999 gives 124.875 and is cut to 124. Values outside
    // the range are clamped before they can become a wild integer, and NaN is shown as 0.
    const Case cases[] = {
        {0.0, 0},
        {-0.5, 0},
        {0.999, 124},
        {1.0, 125},
        {3.0, 125},
        {std::numeric_limits<double>::infinity(), 125},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gauge_value(c.level), c.value) << c.level;
    }
}

TEST(MeterTick, MovesTheGaugesOnlyForTwoOutputLevels) {
    struct Case {
        const char* what;
        std::vector<double> outputs;
        bool gauges_move;
    };
    const Case cases[] = {
        {"stereo", {1.0, 0.5}, true},
        {"mono, reported twice", {0.5, 0.5}, true},
        {"no levels", {}, false},
        {"one level", {1.0}, false},
        {"four channels", {1.0, 1.0, 1.0, 1.0}, false},
    };
    for (const Case& c : cases) {
        MeterState state;
        // Starting away from zero makes an unwanted step visible: a tick without two levels must
        // leave exactly 0.2 behind.
        state.smoothed_levels = {0.2, 0.2};
        const MeterUpdate update = meter_tick(state, 0.0, c.outputs, 100.0);
        EXPECT_EQ(update.gauges.has_value(), c.gauges_move) << c.what;
        if (c.gauges_move) {
            // Each gauge follows its own channel. From 0.2, a level of 1.0 moves halfway to 0.6
            // and a level of 0.5 to 0.35.
            EXPECT_EQ((*update.gauges)[0], gauge_value(smooth_level(0.2, c.outputs[0]))) << c.what;
            EXPECT_EQ((*update.gauges)[1], gauge_value(smooth_level(0.2, c.outputs[1]))) << c.what;
        } else {
            EXPECT_EQ(state.smoothed_levels, (std::array<double, 2>{0.2, 0.2})) << c.what;
        }
    }
}

TEST(MeterTick, ReportsTheLampColourAndWhetherItChanged) {
    MeterState state;
    const std::vector<double> quiet{0.0, 0.0};

    MeterUpdate first = meter_tick(state, 0.0, quiet, 50.0);
    EXPECT_FALSE(first.lamp_changed);
    EXPECT_FALSE(first.lamp_green);
    EXPECT_EQ(first.gauges, (std::array<int, 2>{0, 0}));

    // The quiet tick at 50.0 was not a change, so it started no hold and the lamp may switch just
    // 0.05 s later.
    MeterUpdate signal = meter_tick(state, 0.1, quiet, 50.05);
    EXPECT_TRUE(signal.lamp_changed);
    EXPECT_TRUE(signal.lamp_green);

    // Now the hold applies: 0.05 s after turning green the lamp stays green in spite of the
    // silence, and the update reports the lamp's state rather than the current level.
    MeterUpdate held = meter_tick(state, 0.0, quiet, 50.1);
    EXPECT_FALSE(held.lamp_changed);
    EXPECT_TRUE(held.lamp_green);
}

}  // namespace
}  // namespace velmora
