// Level of one frequency in captured audio, for telling test tones apart.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace velmora::testing {

// RMS amplitude of `frequency` in channel `channel` of interleaved samples
// (Goertzel over the whole stretch).
inline double tone_level(const std::vector<float>& samples, std::size_t channels,
                         std::size_t channel, double frequency, double sample_rate) {
    const std::size_t frames = samples.size() / channels;
    if (frames == 0) {
        return 0.0;
    }
    const double omega = 2.0 * M_PI * frequency / sample_rate;
    const double coefficient = 2.0 * std::cos(omega);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double s0 = samples[i * channels + channel] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return std::sqrt(2.0 * power) / static_cast<double>(frames);
}

}  // namespace velmora::testing
