// Where a stretch of recorded audio sits in a known signal: normalised
// cross-correlation, searched over a bounded range of offsets with an FFT so a
// search over seconds of offsets stays quick even in the sanitizer builds.
#pragma once

#include <span>

namespace velmora::e2e {

struct Match {
    long offset = 0;     // index in the reference where the window fits best
    double score = 0.0;  // normalised correlation there: 1 is a perfect copy, ~0 unrelated
};

// The offset o in [first_offset, last_offset] at which `window` best matches
// reference[o, o + window.size()); the reference counts as silence outside its bounds.
Match best_match(std::span<const float> reference, std::span<const float> window, long first_offset,
                 long last_offset);

// Normalised correlation of `window` with reference[offset, offset + window.size()),
// silence outside the reference; 0 when either side is silent.
double similarity_at(std::span<const float> reference, std::span<const float> window, long offset);

// The share (0 to 1) of the window's energy that a sine of `frequency` explains.
double tone_share(std::span<const float> window, double frequency, int sample_rate);

// The RMS level of the window.
double rms(std::span<const float> window);

}  // namespace velmora::e2e
