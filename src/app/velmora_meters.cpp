// The meter tick: the input lamp and the two output gauges follow the engine's
// levels, twenty times a second, and the running stream's health is looked at.
#include "app/velmora.h"

#include <utility>

#include "app/wall_clock.h"
#include "controls/ui_components.h"

namespace velmora {

void VelmoraFrame::_update_meters() {
    try {
        session_->_check_stream_health();
    } catch (...) {
        // A failed look is taken again on the next tick.
    }
    try {
        const MeterSnapshot levels = session_->meter_levels();
        const MeterUpdate update =
            meter_tick(meters, levels.input_level, levels.output_levels, wall_clock_seconds());
        if (update.lamp_changed) {
            traffic_light_indicator->set_color(update.lamp_green ? SIGNAL_GREEN : SIGNAL_RED);
        }
        if (update.gauges) {
            // The toolkit redraws a gauge on every value it is given, even its own.
            for (auto [gauge, value] : {std::pair{vu_meter_L, (*update.gauges)[0]},
                                        std::pair{vu_meter_R, (*update.gauges)[1]}}) {
                if (gauge->GetValue() != value) {
                    gauge->SetValue(value);
                }
            }
        }
    } catch (...) {
        // A failed tick costs one frame of the meters; the next one tries again.
    }
    // One-shot and re-armed at the end, so ticks never pile up behind a slow one.
    meter_timer_.StartOnce(METER_TICK_MS);
}

void VelmoraFrame::_zero_meters() {
    meters.smoothed_levels = {0.0, 0.0};
    vu_meter_L->SetValue(0);
    vu_meter_R->SetValue(0);
    if (meters.lamp.is_on) {
        meters.lamp = {.is_on = false, .last_change_time = wall_clock_seconds()};
        traffic_light_indicator->set_color(SIGNAL_RED);
    }
}

}  // namespace velmora
