// Audio blocks: 32-bit float samples, frames by channels, interleaved by
// frame. Views borrow someone else's samples (the audio library's buffers, a
// ring); AudioBlock owns its samples.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora {

// Read-only borrowed frames. `data` holds frames × channels samples.
struct ConstAudioView {
    const float* data = nullptr;
    std::size_t frames = 0;
    std::size_t channels = 0;

    std::size_t sample_count() const { return frames * channels; }
    const float* frame(std::size_t index) const { return data + index * channels; }
};

// Writable borrowed frames, e.g. the output buffer of an audio callback.
struct AudioView {
    float* data = nullptr;
    std::size_t frames = 0;
    std::size_t channels = 0;

    std::size_t sample_count() const { return frames * channels; }
    float* frame(std::size_t index) const { return data + index * channels; }
    operator ConstAudioView() const { return {data, frames, channels}; }
};

// An owned block of samples. A block of no frames is a real block, distinct
// from an absent one (the engine uses std::optional or a null pointer for that).
class AudioBlock {
  public:
    AudioBlock() = default;
    // A zero-filled block. Throws std::length_error when the size does not fit in memory.
    AudioBlock(std::size_t frames, std::size_t channels);
    // Adopts interleaved samples; throws std::invalid_argument unless there are
    // exactly frames × channels of them.
    AudioBlock(std::size_t frames, std::size_t channels, std::vector<float> samples);

    std::size_t frames() const { return frames_; }
    std::size_t channels() const { return channels_; }
    float* data() { return samples_.data(); }
    const float* data() const { return samples_.data(); }
    float& at(std::size_t frame, std::size_t channel) {
        return samples_[frame * channels_ + channel];
    }
    float at(std::size_t frame, std::size_t channel) const {
        return samples_[frame * channels_ + channel];
    }
    const std::vector<float>& samples() const { return samples_; }

    AudioView view() { return {samples_.data(), frames_, channels_}; }
    ConstAudioView view() const { return {samples_.data(), frames_, channels_}; }

  private:
    std::vector<float> samples_;
    std::size_t frames_ = 0;
    std::size_t channels_ = 0;
};

// frames × channels, or std::length_error when the product overflows.
std::size_t checked_sample_count(std::size_t frames, std::size_t channels);

}  // namespace velmora
