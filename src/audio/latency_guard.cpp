#include "audio/latency_guard.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace velmora {

std::int64_t guarded_latency(std::int64_t waiting_input_frames, std::int64_t output_frames,
                             std::int64_t block_frames) {
    return std::max<std::int64_t>(waiting_input_frames - 2 * block_frames, 0) + output_frames;
}

LatencyGuard::LatencyGuard(int settle_measurements, std::int64_t tolerance_frames,
                           int confirmations, std::int64_t immediate_frames,
                           std::int64_t refill_frames)
    : settle_measurements_(std::max(settle_measurements, 1)),
      tolerance_frames_(tolerance_frames),
      confirmations_(std::max(confirmations, 1)),
      immediate_frames_(immediate_frames),
      refill_frames_(refill_frames) {
    settling_.reserve(static_cast<std::size_t>(settle_measurements_));
}

void LatencyGuard::restart() {
    measurements_ = 0;
    settling_.clear();
    settled_ = 0;
    streak_ = 0;
    least_excess_ = 0;
    recovering_ = 0;
    underflows_ = 0;
}

LatencyCorrection LatencyGuard::measure(std::int64_t latency_frames, bool output_underflowed) {
    underflows_ =
        ((underflows_ << 1) | (output_underflowed ? 1U : 0U)) & ((1U << STARVED_WINDOW) - 1);
    if (std::popcount(underflows_) >= STARVED_UNDERFLOWS) {
        // Whatever was settled on was the starved state itself.
        restart();
        return {.drop_frames = 0, .pad_frames = refill_frames_, .refill = true};
    }
    if (measurements_ < settle_measurements_) {
        if (measurements_ >= settle_measurements_ / 2) {
            settling_.push_back(latency_frames);
        }
        if (++measurements_ == settle_measurements_) {
            const auto middle = settling_.begin() + static_cast<long>(settling_.size() / 2);
            std::nth_element(settling_.begin(), middle, settling_.end());
            settled_ = *middle;
        }
        return {};
    }
    return correct(latency_frames - settled_);
}

LatencyCorrection LatencyGuard::correct(std::int64_t excess) {
    // After a stall its backlog arrives in parts, and the last part can be less
    // than the tolerance: for a while the remainder is trimmed finely too.
    const std::int64_t tolerance =
        recovering_ > 0 ? tolerance_frames_ / RECOVERY_TOLERANCE_DIVISOR : tolerance_frames_;
    if (recovering_ > 0) {
        --recovering_;
    }
    if (std::llabs(excess) <= tolerance) {
        streak_ = 0;
        return {};
    }
    const bool same_way = streak_ > 0 && (excess > 0) == (least_excess_ > 0);
    if (same_way) {
        ++streak_;
        if (std::llabs(excess) < std::llabs(least_excess_)) {
            least_excess_ = excess;
        }
    } else {
        streak_ = 1;
        least_excess_ = excess;
    }
    // Only a pile-up is dropped at once: a stall's backlog can arrive in parts,
    // and the gaps between them must not read as a shortfall to be padded.
    const bool stalled = excess >= immediate_frames_;
    const int needed = excess > 0 ? confirmations_ : SHORTFALL_WAIT * confirmations_;
    if (!stalled && streak_ < needed) {
        return {};
    }
    const std::int64_t amount = stalled ? excess : least_excess_;
    streak_ = 0;
    if (stalled) {
        recovering_ = RECOVERY_MEASUREMENTS;
    }
    if (amount > 0) {
        return {.drop_frames = amount, .pad_frames = 0};
    }
    return {.drop_frames = 0, .pad_frames = -amount};
}

std::optional<std::int64_t> LatencyGuard::settled() const {
    if (measurements_ < settle_measurements_) {
        return std::nullopt;
    }
    return settled_;
}

}  // namespace velmora
