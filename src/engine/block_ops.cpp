#include "engine/block_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace velmora {

namespace {

// Squares are summed in LANES independent partial sums (lane j takes samples
// j, j + LANES, ...), four-float vectors at a time, so the pass runs at vector
// speed without reassociating one long sum. The float lanes are folded into
// double every CHUNK samples to keep precision on long blocks.
using Float4 = float __attribute__((vector_size(16)));
constexpr std::size_t LANES = 16;
constexpr std::size_t VECTORS = LANES / 4;
constexpr std::size_t CHUNK = LANES * 256;

using LaneSums = std::array<double, LANES>;

Float4 load_float4(const float* samples) {
    Float4 vector;
    std::memcpy(&vector, samples, sizeof vector);
    return vector;
}

// The lane sums of STREAMS runs of `count` samples each, taken in one pass:
// the runs' partial sums are independent, so measuring two blocks together
// keeps twice as many additions in flight as measuring them one after the other.
template <std::size_t STREAMS>
std::array<LaneSums, STREAMS> lane_sums_of_squares(const std::array<const float*, STREAMS>& runs,
                                                   std::size_t count) {
    std::array<LaneSums, STREAMS> sums{};
    std::size_t i = 0;
    while (i + LANES <= count) {
        const std::size_t chunk_end = std::min(count - (count - i) % LANES, i + CHUNK);
        // Unrolled so the partial sums stay in registers; as an array indexed in
        // a loop they would go through memory on every addition.
        Float4 partial[STREAMS][VECTORS] = {};
        for (; i < chunk_end; i += LANES) {
#pragma GCC unroll 2
            for (std::size_t s = 0; s < STREAMS; ++s) {
#pragma GCC unroll 4
                for (std::size_t v = 0; v < VECTORS; ++v) {
                    const Float4 x = load_float4(runs[s] + i + 4 * v);
                    partial[s][v] += x * x;
                }
            }
        }
        for (std::size_t s = 0; s < STREAMS; ++s) {
            for (std::size_t lane = 0; lane < LANES; ++lane) {
                sums[s][lane] += partial[s][lane / 4][lane % 4];
            }
        }
    }
    for (; i < count; ++i) {
        for (std::size_t s = 0; s < STREAMS; ++s) {
            sums[s][i % LANES] += static_cast<double>(runs[s][i]) * runs[s][i];
        }
    }
    return sums;
}

double total_of(const LaneSums& sums) {
    double total = 0.0;
    for (const double sum : sums) {
        total += sum;
    }
    return total;
}

// Runs `body` with the channel count as a compile-time constant for mono and
// stereo, so the per-frame loops unroll, and as a plain number otherwise.
template <typename Body>
void with_channel_count(std::size_t channels, Body body) {
    switch (channels) {
        case 1:
            body(std::integral_constant<std::size_t, 1>{});
            break;
        case 2:
            body(std::integral_constant<std::size_t, 2>{});
            break;
        default:
            body(channels);
            break;
    }
}

double root_mean(double sum_of_squares, std::size_t count) {
    return count == 0 ? 0.0 : std::sqrt(sum_of_squares / static_cast<double>(count));
}

}  // namespace

Ramp make_ramp(std::size_t count, float from, float to) {
    Ramp ramp(count);
    if (count == 0) {
        return ramp;
    }
    ramp[0] = from;
    if (count > 1) {
        const double step = (static_cast<double>(to) - from) / static_cast<double>(count - 1);
        for (std::size_t k = 1; k + 1 < count; ++k) {
            ramp[k] = static_cast<float>(from + static_cast<double>(k) * step);
        }
        ramp[count - 1] = to;
    }
    return ramp;
}

void copy_frames(ConstAudioView src, std::size_t src_first, AudioView dst, std::size_t dst_first,
                 std::size_t count) {
    if (count == 0 || src.channels == 0 || dst.channels == 0) {
        return;
    }
    if (src.channels == dst.channels) {
        std::memcpy(dst.frame(dst_first), src.frame(src_first),
                    count * src.channels * sizeof(float));
        return;
    }
    const std::size_t shared = std::min(src.channels, dst.channels);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(src.frame(src_first + i), shared, dst.frame(dst_first + i));
    }
}

ConstAudioView fit_block(std::optional<ConstAudioView> block, std::size_t frames,
                         std::size_t channels, std::vector<float>& scratch) {
    // A view without storage but with frames is no input at all.
    if (block && block->data == nullptr && block->sample_count() != 0) {
        block.reset();
    }
    if (block && block->frames == frames && block->channels == channels) {
        return *block;
    }
    const std::size_t needed = frames * channels;
    if (scratch.size() < needed) {
        scratch.resize(needed);
    }
    std::fill_n(scratch.data(), needed, 0.0f);
    AudioView fitted{scratch.data(), frames, channels};
    if (block) {
        copy_frames(*block, 0, fitted, 0, std::min(frames, block->frames));
    }
    return fitted;
}

void copy_filler_frames(ConstAudioView filler, std::size_t src_first, AudioView dst,
                        std::size_t dst_first, std::size_t count) {
    if (filler.channels == dst.channels) {
        copy_frames(filler, src_first, dst, dst_first, count);
    } else if (filler.channels == 1 && dst.channels == 2) {
        for (std::size_t i = 0; i < count; ++i) {
            const float sample = *filler.frame(src_first + i);
            float* out = dst.frame(dst_first + i);
            out[0] = sample;
            out[1] = sample;
        }
    } else if (filler.channels == 2 && dst.channels == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            const float* in = filler.frame(src_first + i);
            *dst.frame(dst_first + i) = (in[0] + in[1]) * 0.5f;
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::fill_n(dst.frame(dst_first + i), dst.channels, 0.0f);
        }
        copy_frames(filler, src_first, dst, dst_first, count);
    }
}

void apply_gains(ConstAudioView in, const float* gains, AudioView out, std::size_t count) {
    with_channel_count(out.channels, [&](auto channels) {
        for (std::size_t i = 0; i < count; ++i) {
            const float gain = gains[i];
            const float* x = in.frame(i);
            float* y = out.frame(i);
            for (std::size_t c = 0; c < channels; ++c) {
                y[c] = x[c] * gain;
            }
        }
    });
}

void crossfade(ConstAudioView live, ConstAudioView delayed, const float* gains, AudioView out,
               std::size_t count) {
    with_channel_count(out.channels, [&](auto channels) {
        for (std::size_t i = 0; i < count; ++i) {
            const float gain = gains[i];
            const float rest = 1.0f - gain;
            const float* x = live.frame(i);
            const float* d = delayed.frame(i);
            float* y = out.frame(i);
            for (std::size_t c = 0; c < channels; ++c) {
                y[c] = x[c] * gain + d[c] * rest;
            }
        }
    });
}

double rms_level(ConstAudioView block) {
    const std::size_t count = block.sample_count();
    if (count == 0) {
        return 0.0;
    }
    return root_mean(total_of(lane_sums_of_squares<1>({block.data}, count)[0]), count);
}

namespace {

// Whether a block's per-channel sums can be read off the lane sums: every lane
// then holds samples of one channel only.
bool lanes_split_channels(std::size_t channels) {
    return LANES % channels == 0;
}

// Per-channel levels of a block with more than one channel; `sums` are the
// block's lane sums when lanes_split_channels, otherwise null.
void levels_of_channels(ConstAudioView block, const LaneSums* sums, std::vector<double>& levels) {
    const std::size_t channels = block.channels;
    levels.assign(channels, 0.0);
    if (sums != nullptr) {
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            levels[lane % channels] += (*sums)[lane];
        }
    } else {
        for (std::size_t i = 0; i < block.frames; ++i) {
            const float* x = block.frame(i);
            for (std::size_t c = 0; c < channels; ++c) {
                levels[c] += static_cast<double>(x[c]) * x[c];
            }
        }
    }
    for (double& level : levels) {
        level = root_mean(level, block.frames);
    }
}

}  // namespace

void output_levels(ConstAudioView block, std::vector<double>& levels) {
    const std::size_t channels = block.channels;
    if (channels <= 1) {
        const double level = rms_level(block);
        levels.assign(2, level);
        return;
    }
    if (lanes_split_channels(channels)) {
        const LaneSums sums = lane_sums_of_squares<1>({block.data}, block.sample_count())[0];
        levels_of_channels(block, &sums, levels);
    } else {
        levels_of_channels(block, nullptr, levels);
    }
}

void measure_levels(ConstAudioView input, ConstAudioView output, double& input_level,
                    std::vector<double>& levels) {
    const std::size_t count = output.sample_count();
    const bool together = input.sample_count() == count && count != 0 && input.data != nullptr &&
                          output.data != nullptr && output.channels > 1 &&
                          lanes_split_channels(output.channels);
    if (!together) {
        input_level = rms_level(input);
        output_levels(output, levels);
        return;
    }
    const auto sums = lane_sums_of_squares<2>({input.data, output.data}, count);
    input_level = root_mean(total_of(sums[0]), count);
    levels_of_channels(output, &sums[1], levels);
}

}  // namespace velmora
