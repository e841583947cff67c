// Measurements on a recording of the program's output against the signal that
// was played into its input. A stretch of output that is the input `lag`
// frames late satisfies recording[m] = signal[m - lag]; live audio has the
// stream's own latency as its lag, delayed audio that latency plus the delay.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "e2e/test_audio.h"

namespace velmora::e2e {

struct LagMatch {
    long lag = 0;
    double score = 0.0;  // normalised correlation at that lag
};

// One stretch of the recording: `frames` frames from `start`, in one channel.
struct Stretch {
    int channel = 0;
    long start = 0;
    long frames = 0;
};

// The lag in [min_lag, max_lag] at which the stretch best matches the signal.
LagMatch find_lag(const Audio& signal, const Audio& recording, const Stretch& stretch, long min_lag,
                  long max_lag);

// find_lag over several stretches in turn, for a measurement that a glitch in
// one of them must not spoil: the first match that reaches `enough`, else the best.
LagMatch find_lag_in_any(const Audio& signal, const Audio& recording,
                         const std::vector<Stretch>& stretches, long min_lag, long max_lag,
                         double enough);

// How well the stretch matches the signal `lag` frames earlier.
double score_at_lag(const Audio& signal, const Audio& recording, const Stretch& stretch, long lag);

// The start of the first window of `window` frames, stepping by `hop` from
// `from` up to `until`, whose score at `lag` reaches `threshold`.
std::optional<long> first_window_reaching(const Audio& signal, const Audio& recording, int channel,
                                          long from, long until, long window, long hop, long lag,
                                          double threshold);

// How much of a stretch is a copy of the signal near an expected lag. Each
// window of the tiling counts when its best lag within `slack` of `lag`
// reaches `threshold`; the slack lets a window through after the sound server
// has shifted the stream by a dropped or late block, which a loaded machine
// does now and then.
struct Coverage {
    int windows = 0;
    std::vector<long> misses;  // starts of the windows that did not count

    double share() const {
        return windows == 0 ? 0.0 : 1.0 - static_cast<double>(misses.size()) / windows;
    }
};

struct Tiling {
    long from = 0;
    long until = 0;
    long window = 0;
    long hop = 0;
};

Coverage coverage_near_lag(const Audio& signal, const Audio& recording, int channel,
                           const Tiling& tiling, long lag, long slack, double threshold);

// The misses for a failure message: how many windows were off, and where the
// first ten start, in ms from recording position `origin`.
std::string describe_misses(const Coverage& coverage, long origin);

// A stretch where the output holds two copies of the signal at once, one
// near each lag, as it does halfway through a crossfade.
struct TwoCopies {
    long start = 0;
    LagMatch first;
    LagMatch second;
};

// The window of the tiling where both copies are strongest (the weaker of the
// two scores is highest); none when no window holds both with a score of at
// least `threshold`.
std::optional<TwoCopies> find_two_copies(const Audio& signal, const Audio& recording,
                                         const Tiling& tiling, long first_lag, long second_lag,
                                         long slack, double threshold);

// A run of digital silence in every channel: a dropout on air, where the
// sound server played nothing in place of the stream.
struct SilentGap {
    long start = 0;
    long frames = 0;
};

// The runs of at least `min_frames` silent frames that start in [from, until),
// each followed to its end (at most to the end of the recording).
std::vector<SilentGap> silent_gaps(const Audio& recording, long from, long until, long min_frames);

}  // namespace velmora::e2e
