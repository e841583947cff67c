/*
 * Turns repeated looks at a block counter into a loss verdict; all state sits in the caller's
 * StreamWatchdog, so one stream's looks must share one object.
 */
#include "session/stream_watchdog.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace velmora {

bool watchdog_sees_loss(StreamWatchdog& watchdog, std::uint64_t count, double now, double limit) {
    const std::optional<double> previous = std::exchange(watchdog.last_look, now);
    if (!previous) {
        watchdog.last_count = count;
        watchdog.quiet_seconds = 0.0;
        return false;
    }
    if (count != watchdog.last_count) {
        watchdog.last_count = count;
        watchdog.quiet_seconds = 0.0;
        watchdog.grace_seconds = 0.0;
        return false;
    }
    const double gap = now - *previous;
    if (gap > WATCHDOG_FREEZE_GAP_SECONDS) {
        watchdog.quiet_seconds = 0.0;
        watchdog.grace_seconds = WATCHDOG_FREEZE_GRACE_SECONDS;
        return false;
    }
    // A clock read out of order counts as no time at all.
    watchdog.quiet_seconds += std::clamp(gap, 0.0, WATCHDOG_MAX_GAP_SECONDS);
    // With a limit of 1.0 and a new stream's grace of 3.0, looks 0.25 s apart report a loss once
    // 4.0 quiet seconds have added up.
    return watchdog.quiet_seconds >= limit + watchdog.grace_seconds;
}

double steady_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace velmora
