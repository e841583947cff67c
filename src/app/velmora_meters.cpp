// The meter tick: the input lamp and the two output gauges follow the engine's
// levels, twenty times a second, and the running stream's health is looked at.
#include "app/velmora.h"

#include <utility>

#include "app/wall_clock.h"
#include "controls/ui_components.h"
#include "engine/audio_processor.h"

namespace velmora {

void VelmoraFrame::_update_meters() {
    try {
        _check_stream_health();
    } catch (...) {
        // A failed look is taken again on the next tick.
    }
    try {
        // Takes the engine lock for the copy only; nothing here holds it.
        // Without a stream the engine's last levels are stale: the meters fall.
        const MeterSnapshot levels =
            stream ? proc->meter_snapshot() : MeterSnapshot{0.0, {0.0, 0.0}};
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

}  // namespace velmora
