/*
 * Builds one configuration's rings, ramps and scratch space into a local bundle that is returned
 * whole, so an exception on the way leaves nothing half-built behind. Lengths are computed as
 * doubles and become frame counts only after a shared range check.
 */
#include "engine/engine_resources.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {

// Far beyond any real ring, and small enough that frame arithmetic cannot overflow.
constexpr double MAX_FRAMES = 1e12;

std::size_t checked_frames(double frames, const char* what) {
    // Written as a negation so that NaN, for which every comparison is false, is rejected along
    // with negative lengths.
    if (!(frames >= 0.0) || frames >= MAX_FRAMES) {
        throw std::invalid_argument(std::string("invalid ") + what + " length");
    }
    return static_cast<std::size_t>(frames);
}

}  // namespace

std::size_t seconds_to_frames(double seconds, int rate) {
    return checked_frames(std::trunc(seconds * rate), "frame");
}

EngineResources build_engine_resources(const ResourceRequest& request) {
    const auto channels = static_cast<std::size_t>(request.channels);
    EngineResources built;
    const std::size_t recording_frames = checked_frames(
        static_cast<double>(request.record_seconds) * request.sample_rate, "recording ring");
    built.recording_buffer.emplace(recording_frames, channels);

    if (request.delay_seconds > 0.0) {
        built.has_delay = true;
        built.buffer_samples = seconds_to_frames(request.delay_seconds, request.sample_rate);
        // The ring outlasts the delay by two blocks: 1.5 s at 48000 Hz with blocks of 512 gives
        // 72000 + 1024 = 73024 frames.
        built.delay_buffer_len = checked_frames(
            static_cast<double>(built.buffer_samples) + 2.0 * request.block_size, "delay ring");
        built.delay_buffer.emplace(built.delay_buffer_len, channels);
        const std::size_t fade_frames =
            seconds_to_frames(request.fade_duration, request.sample_rate);
        built.fade_out_ramp = make_ramp(fade_frames, 1.0f, 0.0f);
        built.fade_in_ramp = make_ramp(fade_frames, 0.0f, 1.0f);
    }

    const std::size_t block_samples =
        checked_sample_count(static_cast<std::size_t>(std::max(request.block_size, 0)), channels);
    built.input_scratch.resize(block_samples);
    built.delayed_scratch.resize(block_samples);
    // At least two slots, because output_levels stores two equal entries even for a mono block.
    built.output_levels.reserve(std::max<std::size_t>(channels, 2));
    return built;
}

}  // namespace velmora
