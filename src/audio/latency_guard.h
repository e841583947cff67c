// Holds the latency outside the engine (input waiting to be read plus output
// waiting to be played) at the value it settled at when the stream started.
// A stall piles input up and a device clock that runs ahead of the other one
// drifts the figure; either way the excess is dropped from the output at once
// instead of being played late, and a shortfall is filled with silence. A pure
// rule: it is fed measurements and says what to drop or pad.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

struct LatencyCorrection {
    std::int64_t drop_frames = 0;  // output frames to leave unplayed
    std::int64_t pad_frames = 0;   // frames of silence to play first

    bool operator==(const LatencyCorrection&) const = default;
};

class LatencyGuard {
  public:
    // The settled value is the lowest of the second half of the first
    // `settle_measurements` measurements (the first half sees the server still
    // adapting its buffers to the streams); after that, a measurement more than `tolerance_frames`
    // away from it is corrected back to it exactly.
    LatencyGuard(int settle_measurements, std::int64_t tolerance_frames);

    // Forgets the settled value: the stream (re)started.
    void restart();

    // One measurement of the latency, in frames, of the next frame to be played.
    LatencyCorrection measure(std::int64_t latency_frames);

    std::optional<std::int64_t> settled() const;

  private:
    int settle_measurements_;
    std::int64_t tolerance_frames_;
    int measurements_ = 0;
    std::int64_t lowest_ = 0;
};

}  // namespace velmora
