#include "audio/latency_guard.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {

bool StreamClock::accept(const StreamTimingReport& report) {
    if (last_ && (report.index_frames < last_->index_frames ||
                  report.timestamp_usec < last_->timestamp_usec)) {
        return false;
    }
    last_ = report;
    return true;
}

std::optional<std::int64_t> StreamClock::position_at(std::int64_t now_usec) const {
    if (!last_) {
        return std::nullopt;
    }
    const std::int64_t since =
        std::max<std::int64_t>(now_usec - last_->timestamp_usec, 0) * sample_rate_ / 1'000'000;
    // What the input device holds has been captured already; what the output
    // device holds has yet to be heard.
    const std::int64_t device =
        side_ == Side::CAPTURE ? last_->device_frames : -last_->device_frames;
    return last_->index_frames + device + since;
}

std::int64_t frame_lag(std::int64_t input_frame, std::int64_t output_frame, std::int64_t captured,
                       std::int64_t played) {
    return (captured - input_frame) + (output_frame - played);
}

LatencyGuard::LatencyGuard(const Settings& settings) : settings_(settings) {
    settings_.window = std::max(settings_.window, 1);
    errors_.reserve(static_cast<std::size_t>(settings_.window));
    sorted_.reserve(static_cast<std::size_t>(settings_.window));
}

void LatencyGuard::restart() {
    errors_.clear();
}

LatencyCorrection LatencyGuard::measure(std::int64_t lag_frames) {
    errors_.push_back(lag_frames - settings_.target_frames);
    if (errors_.size() < static_cast<std::size_t>(settings_.window)) {
        return {};
    }
    judged_ = true;
    sorted_.assign(errors_.begin(), errors_.end());
    const auto middle = sorted_.begin() + static_cast<long>(sorted_.size() / 2);
    std::nth_element(sorted_.begin(), middle, sorted_.end());
    const std::int64_t error = *middle;
    // The window slides by one: a lag that moved shows once most of it agrees.
    errors_.erase(errors_.begin());
    if (std::llabs(error) <= settings_.tolerance_frames) {
        return {};
    }
    // What was measured before the correction no longer holds after it.
    errors_.clear();
    if (error > 0) {
        return {.drop_frames = error, .pad_frames = 0};
    }
    return {.drop_frames = 0, .pad_frames = -error};
}

}  // namespace velmora
