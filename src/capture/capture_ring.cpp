/*
 * Stores interleaved float frames in a fixed circular buffer that one side fills and the other
 * drains. rpos_ and wpos_ count frames, not samples, and stay below the capacity; available_ tells
 * a full ring from an empty one when they are equal. The three change together under lock_. Copies
 * that cross the end of the storage are split in two.
 */
#include "capture/capture_ring.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace velmora {

// At 48000 Hz, 0.5 s and blocks of 480 this is the larger of 24000 and 1920, so 24000 frames. The
// final 1 keeps the result above zero when the other inputs are not positive.
std::size_t ring_capacity(int sample_rate, double queue_seconds, int block_size) {
    const double queued = static_cast<double>(sample_rate) * queue_seconds;
    const auto by_time = queued > 0 ? static_cast<std::size_t>(queued) : std::size_t{0};
    const auto floor = block_size > 0 ? 4 * static_cast<std::size_t>(block_size) : std::size_t{0};
    return std::max({by_time, floor, std::size_t{1}});
}

// Both sizes are raised to at least 1, because positions are taken modulo the capacity.
CaptureRing::CaptureRing(std::size_t capacity_frames, std::size_t channels)
    : capacity_(std::max<std::size_t>(capacity_frames, 1)),
      channels_(std::max<std::size_t>(channels, 1)),
      ring_(capacity_ * channels_, 0.0f) {}

std::size_t CaptureRing::available() const {
    std::lock_guard<PriorityMutex> guard(lock_);
    return available_;
}

// The caller holds lock_ and makes sure that the rows from `position` on do not pass the end of
// the storage.
void CaptureRing::write_frames(const float* samples, std::size_t frames, std::size_t columns,
                               std::size_t position) {
    float* row = ring_.data() + position * channels_;
    if (columns == channels_) {
        std::memcpy(row, samples, frames * channels_ * sizeof(float));
        return;
    }
    const std::size_t kept = std::min(columns, channels_);
    for (std::size_t frame = 0; frame < frames; ++frame, row += channels_) {
        const float* source = samples + frame * columns;
        std::copy(source, source + kept, row);
        std::fill(row + kept, row + channels_, 0.0f);
    }
}

void CaptureRing::push(const float* samples, std::size_t frames, std::size_t columns) {
    if (samples == nullptr || frames == 0 || columns == 0) {
        return;
    }
    std::lock_guard<PriorityMutex> guard(lock_);
    const std::size_t free = capacity_ - available_;
    if (frames > free) {
        // Room is made by moving the read position past the oldest frames. With capacity 4, 3
        // frames held and 2 arriving, free is 1 and drop is 1, which leaves 2 held before the
        // write and 4 after it.
        const std::size_t drop = frames - free;
        rpos_ = (rpos_ + drop) % capacity_;
        available_ = available_ > drop ? available_ - drop : 0;
    }
    // Of a block longer than the ring only its newest frames survive; they land
    // where writing every frame in turn would have left them.
    const std::size_t skipped = frames > capacity_ ? frames - capacity_ : 0;
    const std::size_t kept = frames - skipped;
    // With an empty ring of 4 at position 0 and 6 frames arriving, 2 are skipped and start is 2.
    // Frames 2 and 3 go to rows 2 and 3, frames 4 and 5 to rows 0 and 1, and both positions end at
    // 2.
    const std::size_t start = (wpos_ + skipped) % capacity_;
    const float* source = samples + skipped * columns;
    const std::size_t first = std::min(kept, capacity_ - start);
    write_frames(source, first, columns, start);
    write_frames(source + first * columns, kept - first, columns, 0);
    wpos_ = (wpos_ + frames) % capacity_;
    available_ = std::min(capacity_, available_ + frames);
}

std::size_t CaptureRing::read_into(float* out, std::size_t frames) {
    if (frames == 0) {
        return 0;
    }
    std::size_t n = 0;
    {
        std::lock_guard<PriorityMutex> guard(lock_);
        n = std::min(frames, available_);
        // The first copy runs up to the end of the storage and the second takes the rest from row
        // 0; its length is 0 when nothing wraps.
        const std::size_t first = std::min(n, capacity_ - rpos_);
        std::memcpy(out, ring_.data() + rpos_ * channels_, first * channels_ * sizeof(float));
        std::memcpy(out + first * channels_, ring_.data(), (n - first) * channels_ * sizeof(float));
        rpos_ = (rpos_ + n) % capacity_;
        available_ -= n;
    }
    // Done after the lock is released: it touches only the caller's buffer, so the capture thread
    // need not wait for it.
    std::fill(out + n * channels_, out + frames * channels_, 0.0f);
    return n;
}

// The old samples stay in storage but cannot be read, since reads are limited by available_.
void CaptureRing::clear() {
    std::lock_guard<PriorityMutex> guard(lock_);
    rpos_ = 0;
    wpos_ = 0;
    available_ = 0;
}

}  // namespace velmora
