#include "audio/latency_guard.h"

#include <algorithm>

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
    last_counted_usec_.reset();
}

LatencyCorrection LatencyGuard::measure(std::int64_t lag_frames, std::int64_t at_usec) {
    if (last_counted_usec_ && at_usec - *last_counted_usec_ < settings_.least_spacing_usec) {
        return {};
    }
    last_counted_usec_ = at_usec;
    errors_.push_back(lag_frames - settings_.target_frames);
    if (errors_.size() < static_cast<std::size_t>(settings_.window)) {
        return {};
    }
    judged_ = true;
    sorted_.assign(errors_.begin(), errors_.end());
    std::sort(sorted_.begin(), sorted_.end());
    const std::size_t quarter = sorted_.size() / 4;
    const std::int64_t least_late = sorted_[quarter];
    const std::int64_t least_early = sorted_[sorted_.size() - 1 - quarter];
    // The window slides by one: a lag that moved shows once three quarters of
    // it agree.
    errors_.erase(errors_.begin());
    const std::int64_t tolerance = settings_.tolerance_frames;
    const bool late = least_late > tolerance;
    if (!late && least_early >= -tolerance) {
        return {};
    }
    // A window still in two places is no move: all of it but one stray
    // measurement must be nearer the moved place than the target.
    const std::int64_t moved = late ? least_late : least_early;
    const auto nearer_target = [moved](std::int64_t error) {
        return moved > 0 ? 2 * error < moved : 2 * error > moved;
    };
    if (std::count_if(sorted_.begin(), sorted_.end(), nearer_target) > 1) {
        return {};
    }
    // What was measured before the correction no longer holds after it.
    errors_.clear();
    if (late) {
        return {.drop_frames = least_late, .pad_frames = 0};
    }
    return {.drop_frames = 0, .pad_frames = -least_early};
}

}  // namespace velmora
