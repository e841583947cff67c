// The rules behind the input lamp and the two output gauges: a lamp that holds
// each colour for a while so it does not flicker, and gauges that rise fast and
// fall slowly. Pure functions over plain state, so the main window only wires
// them to its controls.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "session/app_constants.h"

namespace velmora {

// The lamp shows signal above INPUT_THRESHOLD and holds each colour for more
// than LED_STATE_CHANGE_THRESHOLD seconds (app_constants.h).

// The meter tick re-arms itself this many milliseconds after each tick.
inline constexpr int METER_TICK_MS = 50;
// The gauges run from 0 to this value; a level of 1.0 fills them.
inline constexpr int GAUGE_RANGE = 125;

struct LampState {
    bool is_on = false;             // green: the input carries signal
    double last_change_time = 0.0;  // wall-clock seconds of the last change
};

// True when the input level counts as signal (strictly above the threshold).
bool input_has_signal(double input_level);

// One lamp step at wall-clock time `now`. Changes the lamp only when the
// thresholded level differs from it and the hold time has passed strictly;
// returns true when it changed. A level seen within the hold time is not
// remembered: the next step decides on its own level.
bool step_lamp(LampState& lamp, double input_level, double now);

// The gauge's smoothed level after one new level: a rising level closes half
// the gap, any other a tenth of it.
double smooth_level(double smoothed, double new_level);

// The gauge position for a smoothed level: the whole part of level x 125,
// kept within 0..125 (a level outside 0..1, or not a number, cannot leave the range).
int gauge_value(double smoothed_level);

struct MeterState {
    LampState lamp;
    std::array<double, 2> smoothed_levels{0.0, 0.0};  // left, right
};

struct MeterUpdate {
    bool lamp_changed = false;
    bool lamp_green = false;                   // the lamp's colour after the tick
    std::optional<std::array<int, 2>> gauges;  // new left and right values, when they move
};

// One meter tick over the engine's levels. The gauges move only when the
// engine reports exactly two output levels (a one-channel output reports its
// level twice); with more channels they stay where they were.
MeterUpdate meter_tick(MeterState& state, double input_level, std::span<const double> output_levels,
                       double now);

}  // namespace velmora
