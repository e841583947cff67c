// Holds the lag from the input device to the output device at a fixed number of
// frames, counted from the streams' own positions instead of estimated from
// the server's latency figure.
//
// Every input frame taken from the record stream has a number (its position in
// the record stream), and every output frame written has a place (its position
// in the playback stream). The server reports, with a timestamp, how far the
// input device has captured and how far the output device has played, both on
// the devices' clocks. An output frame's lag is then exact arithmetic: how long
// ago its input frame was captured plus how long until its place is heard. A
// hold-up, an underflow, a server period that went missing or a backlog that
// arrives in parts all show as a lag off the target by a number of frames, and
// that many frames are dropped from the output or put before it as silence.
// Pure rules: fed numbers, they say what to drop or pad.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

struct LatencyCorrection {
    std::int64_t drop_frames = 0;  // output frames to leave unplayed
    std::int64_t pad_frames = 0;   // frames of silence to play first

    bool operator==(const LatencyCorrection&) const = default;
};

// One timing report of a stream from the server, in frames of the stream.
struct StreamTimingReport {
    // Record stream: what the server has put in its buffer for us. Playback
    // stream: what the server has taken from ours.
    std::int64_t index_frames = 0;
    // What sits in the device beyond that index: captured and not yet in the
    // buffer (record), or taken and not yet heard (playback).
    std::int64_t device_frames = 0;
    // When the report was current, on the monotonic clock.
    std::int64_t timestamp_usec = 0;
};

// Follows where a device is in a stream's timeline, from the server's reports
// and the time since. Both devices run at the stream's rate (the server
// resamples otherwise), so between reports a position moves on by the rate.
class StreamClock {
  public:
    enum class Side { CAPTURE, PLAYBACK };
    StreamClock(Side side, int sample_rate) : side_(side), sample_rate_(sample_rate) {}

    // Takes a report. A report whose index or timestamp goes back behind the
    // last good one is refused (false) and the last good one is kept: a server
    // that confused its own figures must not move the output the wrong way.
    bool accept(const StreamTimingReport& report);
    // The frame the device captures or plays at `now_usec`; none before the
    // first report.
    std::optional<std::int64_t> position_at(std::int64_t now_usec) const;
    void reset() { last_.reset(); }

  private:
    Side side_;
    int sample_rate_;
    std::optional<StreamTimingReport> last_;
};

// The lag of the output frame made from input frame `input_frame` and written
// at output position `output_frame`, with the input device at `captured` and
// the output device at `played` at the same moment: how far the input has
// moved on since that frame, plus how far the output has still to go to it.
std::int64_t frame_lag(std::int64_t input_frame, std::int64_t output_frame, std::int64_t captured,
                       std::int64_t played);

// A correction needs three quarters of the window off the target on the same
// side, and moves the lag by the least of them. A server that moves in periods
// gives measurements that sit in two places a period apart, in a mix that
// drifts: a median followed the mix from one place to the other and back, and
// each time the output lost or gained a period on air. A lag that really moved
// moves every measurement, so all of the window agrees; a window in which more
// than one measurement is still nearer the target than the moved place is a
// mix, not a move. After the sound server itself was held up, such a mix
// drifted for seconds and now and then reached three quarters.
class LatencyGuard {
  public:
    struct Settings {
        // The lag to hold, input device to output device, outside the engine.
        // All of it beyond the blocks being gathered and the devices' own
        // buffers is output queued ahead of the server: the lead that rides out
        // the hold-ups of a busy machine.
        std::int64_t target_frames;
        // Measurements that decide a correction together: one measurement
        // carries the jitter of the server's timestamps; a few together do not.
        int window;
        // A lag within this many frames of the target is left alone: it is
        // the timing's own jitter, not a lag on air.
        std::int64_t tolerance_frames;
        // Measurements closer together than this are one moment, and only the
        // first of them counts. The backlog of a hold-up runs through in a
        // burst: every block of it measures the same instant, some from the
        // reports of before the hold-up and some from the first ones after,
        // and a window filled in that burst agreed on a period that the air
        // never moved by (a period of silence put in, and cut out again a
        // fraction of a second later).
        std::int64_t least_spacing_usec = 0;
    };

    explicit LatencyGuard(const Settings& settings);

    // Forgets the measurements: the stream (re)started.
    void restart();

    // One measurement of the lag, in frames, of the output about to be
    // written, made at `at_usec` on the clock of the timing reports.
    LatencyCorrection measure(std::int64_t lag_frames, std::int64_t at_usec);

    std::int64_t target() const { return settings_.target_frames; }
    // Whether a full window has been judged since the (re)start.
    bool judged() const { return judged_; }

  private:
    Settings settings_;
    std::vector<std::int64_t> errors_;
    std::vector<std::int64_t> sorted_;
    std::optional<std::int64_t> last_counted_usec_;
    bool judged_ = false;
};

}  // namespace velmora
