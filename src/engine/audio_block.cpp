/*
 * Sizes and builds sample blocks; both constructors here share one overflow check, so a wrapped
 * product never passes as a size.
 */
#include "engine/audio_block.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace velmora {

std::size_t checked_sample_count(std::size_t frames, std::size_t channels) {
    // Dividing keeps the test itself from overflowing; zero channels skip the division and give 0.
    if (channels != 0 && frames > std::numeric_limits<std::size_t>::max() / channels) {
        throw std::length_error("audio block too large");
    }
    return frames * channels;
}

AudioBlock::AudioBlock(std::size_t frames, std::size_t channels)
    : samples_(checked_sample_count(frames, channels), 0.0f),
      frames_(frames),
      channels_(channels) {}

AudioBlock::AudioBlock(std::size_t frames, std::size_t channels, std::vector<float> samples)
    : samples_(std::move(samples)), frames_(frames), channels_(channels) {
    // Tests the member because the parameter has already been moved from.
    if (samples_.size() != checked_sample_count(frames, channels)) {
        throw std::invalid_argument("sample count does not match frames x channels");
    }
}

}  // namespace velmora
