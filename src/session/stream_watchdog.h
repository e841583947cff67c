// The rule that tells a stream which stopped delivering audio: the audio
// callback counts its blocks, and the meter tick on the GUI thread looks at
// the count. A count that stands still for about a second of watched time is
// a lost stream, whatever the audio library itself says.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

// Seconds without a single block before a running stream counts as lost.
inline constexpr double STREAM_SILENCE_LIMIT_SECONDS = 1.0;
// A lost stream is reopened this often, from the GUI thread.
inline constexpr int RECONNECT_INTERVAL_MS = 2000;
// A gap between two looks counts for at most this long: a slow GUI thread
// still sees a loss, a little later.
inline constexpr double WATCHDOG_MAX_GAP_SECONDS = 0.25;
// A gap longer than this means the GUI thread itself was held (the whole
// program stopped, a long stall). The audio library needs a while to recover
// from that (measured: up to 0.9 s after a 3 s stop), so the watch starts
// afresh with this much more time before it calls the stream lost.
inline constexpr double WATCHDOG_FREEZE_GAP_SECONDS = 0.5;
inline constexpr double WATCHDOG_FREEZE_GRACE_SECONDS = 1.0;

// A stream just opened may take this much longer for its first block: a device
// that has just (re)appeared on a sound server can deliver its first second
// late, and calling it lost then would reopen it over and over.
inline constexpr double STREAM_START_GRACE_SECONDS = 3.0;

struct StreamWatchdog {
    std::optional<double> last_look;  // steady-clock seconds of the previous look
    std::uint64_t last_count = 0;     // the callback count seen then
    double quiet_seconds = 0.0;       // watched time since the count last moved
    double grace_seconds = 0.0;       // added to the limit until the count moves

    // The watch over a stream that has just been opened.
    static StreamWatchdog for_new_stream() {
        StreamWatchdog watchdog;
        watchdog.grace_seconds = STREAM_START_GRACE_SECONDS;
        return watchdog;
    }
};

// One look at the callback count `count` at steady-clock time `now`. True when
// the count has not moved for `limit` seconds of watched time (plus the grace
// of a new stream or after a freeze, until the count moves); each gap between
// looks adds at most WATCHDOG_MAX_GAP_SECONDS. The first look only starts watching.
bool watchdog_sees_loss(StreamWatchdog& watchdog, std::uint64_t count, double now, double limit);

// Seconds on a clock that never jumps, for the watchdog's looks.
double steady_clock_seconds();

}  // namespace velmora
