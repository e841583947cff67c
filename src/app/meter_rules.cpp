/*
 * Turns raw levels into lamp and gauge positions, one tick at a time. The caller keeps the state
 * between ticks, since both the hold time and the smoothing build on the previous one.
 */
#include "app/meter_rules.h"

#include <cmath>

namespace velmora {

bool input_has_signal(double input_level) {
    return input_level > INPUT_THRESHOLD;
}

bool step_lamp(LampState& lamp, double input_level, double now) {
    const bool is_signal = input_has_signal(input_level);
    if (is_signal == lamp.is_on || !(now - lamp.last_change_time > LED_STATE_CHANGE_THRESHOLD)) {
        return false;
    }
    lamp.is_on = is_signal;
    lamp.last_change_time = now;
    return true;
}

double smooth_level(double smoothed, double new_level) {
    if (new_level > smoothed) {
        // From 0.2 to a new level of 1.0 this gives 0.6; falling from 1.0 to silence gives 0.9,
        // then 0.81.
        return 0.5 * new_level + 0.5 * smoothed;
    }
    return 0.1 * new_level + 0.9 * smoothed;
}

int gauge_value(double smoothed_level) {
    const double scaled = smoothed_level * GAUGE_RANGE;
    // Written so that NaN lands on 0: converting it to int would be undefined.
    if (!(scaled > 0.0)) {
        return 0;
    }
    // Tested before the cast, as converting a double too large for int is undefined. Below full
    // scale the fraction is dropped: 0.5 gives 62.5, shown as 62.
    if (scaled >= GAUGE_RANGE) {
        return GAUGE_RANGE;
    }
    return static_cast<int>(scaled);
}

MeterUpdate meter_tick(MeterState& state, double input_level, std::span<const double> output_levels,
                       double now) {
    MeterUpdate update;
    update.lamp_changed = step_lamp(state.lamp, input_level, now);
    // Read after the step, so it reports the new colour.
    update.lamp_green = state.lamp.is_on;
    if (output_levels.size() == state.smoothed_levels.size()) {
        std::array<int, 2> values{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            state.smoothed_levels[i] = smooth_level(state.smoothed_levels[i], output_levels[i]);
            values[i] = gauge_value(state.smoothed_levels[i]);
        }
        update.gauges = values;
    }
    return update;
}

}  // namespace velmora
