// The float ring between the capture thread and the audio output thread: the
// capture appends packets, the output takes the oldest frames one block at a
// time. Sized once; a full ring drops its oldest frames rather than block the
// capture, and a short ring reads as silence after what it holds.
#pragma once

#include <cstddef>
#include <vector>

#include "capture/priority_mutex.h"

namespace velmora {

// max(sample_rate × queue_seconds truncated, 4 × block_size) frames.
std::size_t ring_capacity(int sample_rate, double queue_seconds, int block_size);

class CaptureRing {
  public:
    CaptureRing(std::size_t capacity_frames, std::size_t channels);

    // Appends `frames` rows of `columns` interleaved samples. Columns beyond the
    // ring's channels are dropped, missing ones are silent. Allocates nothing.
    void push(const float* samples, std::size_t frames, std::size_t columns);
    // Fills `out` (frames × channels) with the oldest buffered frames, then
    // silence; returns how many were buffered. Allocates nothing.
    std::size_t read_into(float* out, std::size_t frames);
    // Forgets every buffered frame.
    void clear();

    std::size_t capacity() const { return capacity_; }
    std::size_t channels() const { return channels_; }
    std::size_t available() const;

  private:
    void write_frames(const float* samples, std::size_t frames, std::size_t columns,
                      std::size_t position);

    const std::size_t capacity_;
    const std::size_t channels_;
    std::vector<float> ring_;
    mutable PriorityMutex lock_;
    std::size_t rpos_ = 0;
    std::size_t wpos_ = 0;
    std::size_t available_ = 0;
};

}  // namespace velmora
