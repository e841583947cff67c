#include "audio/latency_guard.h"

#include <algorithm>

namespace velmora {

LatencyGuard::LatencyGuard(int settle_measurements, std::int64_t tolerance_frames)
    : settle_measurements_(std::max(settle_measurements, 1)), tolerance_frames_(tolerance_frames) {}

void LatencyGuard::restart() {
    measurements_ = 0;
    lowest_ = 0;
}

LatencyCorrection LatencyGuard::measure(std::int64_t latency_frames) {
    if (measurements_ < settle_measurements_) {
        const int first_counted = settle_measurements_ / 2;
        if (measurements_ == first_counted) {
            lowest_ = latency_frames;
        } else if (measurements_ > first_counted) {
            lowest_ = std::min(lowest_, latency_frames);
        }
        ++measurements_;
        return {};
    }
    const std::int64_t excess = latency_frames - lowest_;
    if (excess > tolerance_frames_) {
        return {.drop_frames = excess, .pad_frames = 0};
    }
    if (-excess > tolerance_frames_) {
        return {.drop_frames = 0, .pad_frames = -excess};
    }
    return {};
}

std::optional<std::int64_t> LatencyGuard::settled() const {
    if (measurements_ < settle_measurements_) {
        return std::nullopt;
    }
    return lowest_;
}

}  // namespace velmora
