// Builders of sample blocks for tests.
#pragma once

#include <cstddef>
#include <functional>

#include "engine/audio_block.h"

namespace velmora::testing {

// A block whose sample (frame, channel) is value(frame, channel).
inline AudioBlock make_block(std::size_t frames, std::size_t channels,
                             const std::function<float(std::size_t, std::size_t)>& value) {
    AudioBlock block(frames, channels);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            block.at(f, c) = value(f, c);
        }
    }
    return block;
}

inline AudioBlock constant_block(std::size_t frames, std::size_t channels, float value) {
    return make_block(frames, channels, [value](std::size_t, std::size_t) { return value; });
}

}  // namespace velmora::testing
