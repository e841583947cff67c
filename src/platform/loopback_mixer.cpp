/*
 * Queues float samples per source and adds them up into 16-bit output. Each mix takes as many
 * frames as the slowest source still delivering can supply, which keeps the sources in step. A
 * source that has been silent too long stops holding back the rest, and a backlog limit bounds the
 * wait for a slow one.
 */
#include "platform/loopback_mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::platform {

LoopbackMixer::LoopbackMixer(std::size_t channels, std::size_t sample_rate)
    : channels_(std::max<std::size_t>(channels, 1)),
      max_backlog_frames_(sample_rate * MAX_BACKLOG.count() / 1000) {}

void LoopbackMixer::remove_source(std::uint32_t id) {
    sources_.erase(id);
}

void LoopbackMixer::append(std::uint32_t id, const float* samples, std::size_t frames,
                           Clock::time_point now) {
    // The first append for an id creates its source, also after a removal.
    Source& source = sources_[id];
    source.samples.insert(source.samples.end(), samples, samples + frames * channels_);
    source.last_data = now;
}

std::size_t LoopbackMixer::mix(std::vector<std::int16_t>& out, Clock::time_point now) {
    std::size_t ready = std::numeric_limits<std::size_t>::max();
    std::size_t most = 0;
    for (const auto& [id, source] : sources_) {
        const std::size_t frames = frames_of(source);
        most = std::max(most, frames);
        // A source that has just run empty still counts, with 0 frames, so the mix waits for it
        // until STALL_GRACE has passed.
        const bool delivering = frames > 0 || now - source.last_data < STALL_GRACE;
        if (delivering) {
            ready = std::min(ready, frames);
        }
    }
    if (ready == std::numeric_limits<std::size_t>::max()) {
        ready = 0;
    }
    // A stream that keeps delivering less than the others must not let their
    // audio pile up without bound: past the backlog, the others go ahead.
    if (most > max_backlog_frames_) {
        // With a limit of 9600 frames and 10000 queued, at least 400 are mixed now.
        ready = std::max(ready, most - max_backlog_frames_);
    }
    if (ready == 0) {
        return 0;
    }
    const std::size_t count = ready * channels_;
    sum_.assign(count, 0.0f);
    for (auto& [id, source] : sources_) {
        // A source with too little adds what it has; the rest of its share stays silent.
        const std::size_t take = std::min(count, source.samples.size());
        for (std::size_t i = 0; i < take; ++i) {
            sum_[i] += source.samples[i];
        }
        source.samples.erase(source.samples.begin(),
                             source.samples.begin() + static_cast<std::ptrdiff_t>(take));
    }
    out.reserve(out.size() + count);
    for (const float value : sum_) {
        // Clamping first keeps loud sums within 16 bits: 1.5 becomes 32767, and -1.5 becomes
        // -32767.
        const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
        out.push_back(static_cast<std::int16_t>(std::lround(scaled)));
    }
    return ready;
}

}  // namespace velmora::platform
