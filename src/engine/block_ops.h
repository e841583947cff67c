// The sample arithmetic of the delay engine, as small pure functions on
// blocks: fitting a block to a channel layout, gains, crossfades, ramps and
// levels. None of them allocates unless a scratch buffer has to grow.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/audio_block.h"

namespace velmora {

// A fade ramp: one gain per frame.
using Ramp = std::vector<float>;

// Makes `count` gains from `from` to `to`, both ends included: gain k is
// from + k × (to − from) / (count − 1) in double precision, the last is
// exactly `to`; one gain is `from`, zero gains an empty ramp.
Ramp make_ramp(std::size_t count, float from, float to);

// Copies `count` frames from src (from frame src_first) to dst (from frame
// dst_first): the first min(src, dst) channels of each frame; further dst
// channels are left as they are.
void copy_frames(ConstAudioView src, std::size_t src_first, AudioView dst, std::size_t dst_first,
                 std::size_t count);

// Returns `block` as frames × channels. A block of that shape is returned as
// it is; otherwise its first frames and channels are copied into a zero-filled
// `scratch` (grown when too small) and a view of it is returned. An absent
// block gives silence.
ConstAudioView fit_block(std::optional<ConstAudioView> block, std::size_t frames,
                         std::size_t channels, std::vector<float>& scratch);

// Copies `count` filler frames (from frame src_first) into dst (from frame
// dst_first), matching the filler's channels to dst: mono is heard on both
// channels of a stereo output, stereo is averaged into a mono output, and any
// other mismatch copies the first channels and leaves the rest silent.
void copy_filler_frames(ConstAudioView filler, std::size_t src_first, AudioView dst,
                        std::size_t dst_first, std::size_t count);

// out frame i = in frame i × gains[i], for i < count, in every channel.
void apply_gains(ConstAudioView in, const float* gains, AudioView out, std::size_t count);

// out frame i = live frame i × gains[i] + delayed frame i × (1 − gains[i]), for i < count.
void crossfade(ConstAudioView live, ConstAudioView delayed, const float* gains, AudioView out,
               std::size_t count);

// Root-mean-square over every sample of the block; 0.0 for a block without samples.
double rms_level(ConstAudioView block);

// Per-channel root-mean-square levels of a block with more than one channel;
// two equal entries (the whole block's level) otherwise. `levels` is reused
// and only grows when it has fewer slots than the block has channels.
void output_levels(ConstAudioView block, std::vector<double>& levels);

// input_level = rms_level(input), then output_levels(output, levels), in one
// pass over both blocks where they hold as many samples (the engine's case);
// the results are those of the two functions, bit for bit. The input level is
// written first, so a failure to store the output levels keeps it.
void measure_levels(ConstAudioView input, ConstAudioView output, double& input_level,
                    std::vector<double>& levels);

}  // namespace velmora
