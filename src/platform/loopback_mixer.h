// Mixes the audio of several captured streams into one timeline of 16-bit
// frames. Each stream delivers at its own moments; the mixer emits what every
// stream that is delivering has in hand, so the streams stay aligned, while a
// stream that has gone quiet (paused, ended, stalled) stops holding the others
// back after a short grace time and counts as silence.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace velmora::platform {

class LoopbackMixer {
  public:
    using Clock = std::chrono::steady_clock;
    // How long a stream without data still holds back the mix.
    static constexpr std::chrono::milliseconds STALL_GRACE{60};
    // More than this waiting in one stream while others hold it back is dropped.
    static constexpr std::chrono::milliseconds MAX_BACKLOG{250};

    LoopbackMixer(std::size_t channels, std::size_t sample_rate);

    void remove_source(std::uint32_t id);
    // `samples` holds frames × channels floats.
    void append(std::uint32_t id, const float* samples, std::size_t frames, Clock::time_point now);
    // Appends every frame that can be mixed now to `out` as interleaved 16-bit
    // samples; returns the frames added.
    std::size_t mix(std::vector<std::int16_t>& out, Clock::time_point now);

    std::size_t source_count() const { return sources_.size(); }

  private:
    struct Source {
        std::deque<float> samples;
        Clock::time_point last_data;
    };
    std::size_t frames_of(const Source& source) const { return source.samples.size() / channels_; }

    const std::size_t channels_;
    const std::size_t max_backlog_frames_;
    std::map<std::uint32_t, Source> sources_;
    std::vector<float> sum_;
};

}  // namespace velmora::platform
