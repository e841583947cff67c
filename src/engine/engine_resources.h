// Everything setup_resources builds for one configuration, made in full
// before the engine changes anything, so a failed allocation leaves the old
// configuration in place.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/audio_block.h"
#include "engine/block_ops.h"

namespace velmora {

struct EngineResources {
    std::optional<AudioBlock> recording_buffer;
    // Only with a positive delay: the delay ring, its lengths and both ramps.
    bool has_delay = false;
    std::size_t buffer_samples = 0;
    std::size_t delay_buffer_len = 0;
    std::optional<AudioBlock> delay_buffer;
    std::optional<Ramp> fade_out_ramp;
    std::optional<Ramp> fade_in_ramp;
    // Scratch for one block's fitted input and delayed read.
    std::vector<float> input_scratch;
    std::vector<float> delayed_scratch;
    // Room for the per-channel output levels.
    std::vector<double> output_levels;
};

struct ResourceRequest {
    int sample_rate = 0;
    int block_size = 0;
    double fade_duration = 0.0;
    int record_seconds = 0;
    int channels = 0;
    double delay_seconds = 0.0;
};

// Builds zero-filled rings and the ramps for `request` (channels > 0).
// Throws std::invalid_argument for a negative or non-finite length and
// std::bad_alloc / std::length_error when memory runs out.
EngineResources build_engine_resources(const ResourceRequest& request);

// The shortest delay, in frames, that the engine holds exactly: each block is
// written to the delay ring before the delayed block is read from it, so a
// delay shorter than a block would read frames not yet written (audio from a
// whole ring earlier) and stutter.
constexpr std::size_t min_delay_frames(int block_size) {
    return block_size > 0 ? static_cast<std::size_t>(block_size) : 1;
}

// seconds × rate in frames, truncated toward zero; throws std::invalid_argument
// when that is negative, not a number or beyond any ring the engine could hold.
std::size_t seconds_to_frames(double seconds, int rate);

}  // namespace velmora
