// Holds the latency outside the engine (output waiting to be played, and input
// piled up beyond what steady running leaves waiting) at the value it settled
// at when the stream started.
// A stall piles input up and a device clock that runs ahead of the other one
// drifts the figure; either way the excess is dropped from the output instead
// of being played late, and a shortfall is filled with silence. A pure rule:
// it is fed measurements and says what to drop or pad.
//
// An output that underflows before most blocks is another fault: it runs so
// close to the server's reads, or behind them, that every block arrives partly
// or wholly too late and is chopped. The latency it shows is steady, so the
// guard would settle on it; instead it gets silence ahead of it again, from the
// server's read point, and the guard settles afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

struct LatencyCorrection {
    std::int64_t drop_frames = 0;  // output frames to leave unplayed
    std::int64_t pad_frames = 0;   // frames of silence to play first
    // The output is starved: the silence goes at the server's read point, not
    // after what was written, which may be behind it and never played.
    bool refill = false;

    bool operator==(const LatencyCorrection&) const = default;
};

// The latency the guard is fed: the output's, and of the input waiting in the
// client only what exceeds two blocks. Up to that much waits there in steady
// running, and how much of it does moves by most of a block with the way the
// server splits its delivery (a stall can leave it split differently for good)
// while the latency on the air stays where it was. A device clock that drifts
// shows in the output, where every block goes as soon as its input is in; the
// input piles up only when the client is held up, and such a pile-up is blocks
// long.
std::int64_t guarded_latency(std::int64_t waiting_input_frames, std::int64_t output_frames,
                             std::int64_t block_frames);

class LatencyGuard {
  public:
    // The settled value is the median of the second half of the first
    // `settle_measurements` measurements (the first half sees the server still
    // adapting its buffers to the streams; the median ignores a passing
    // underflow or burst in the second). After that, a measurement more than
    // `tolerance_frames` away from it is corrected back to it exactly: at once
    // when it is over by `immediate_frames` or more (a stall), else once
    // `confirmations` measurements in a row are off the same way, by the least
    // of their offsets, so that a server's jittery figure is never chased. A
    // shortfall waits SHORTFALL_WAIT times as long: after a stall the backlog
    // can reach the client in parts, and the pauses between them are no
    // shortfall to be padded. An output that underflowed before STARVED_UNDERFLOWS
    // of the last STARVED_WINDOW measurements is padded with `refill_frames`.
    LatencyGuard(int settle_measurements, std::int64_t tolerance_frames, int confirmations,
                 std::int64_t immediate_frames, std::int64_t refill_frames);

    // Forgets the settled value: the stream (re)started.
    void restart();

    // One measurement of the latency, in frames, of the next frame to be played,
    // and whether the output underflowed since the one before or is underflowing
    // as it is measured.
    LatencyCorrection measure(std::int64_t latency_frames, bool output_underflowed);

    std::optional<std::int64_t> settled() const;

    static constexpr int SHORTFALL_WAIT = 4;
    // For this many measurements after a stall was dropped, the tolerance is
    // divided by RECOVERY_TOLERANCE_DIVISOR: the backlog's last part is trimmed
    // too, so the delay comes back to within a few milliseconds.
    static constexpr int RECOVERY_MEASUREMENTS = 64;
    static constexpr std::int64_t RECOVERY_TOLERANCE_DIVISOR = 8;
    // A stall underflows the output once; a starved one before every block or
    // every other.
    static constexpr int STARVED_WINDOW = 16;
    static constexpr int STARVED_UNDERFLOWS = 8;

  private:
    LatencyCorrection correct(std::int64_t excess);

    int settle_measurements_;
    std::int64_t tolerance_frames_;
    int confirmations_;
    std::int64_t immediate_frames_;
    std::int64_t refill_frames_;
    int measurements_ = 0;
    std::vector<std::int64_t> settling_;
    std::int64_t settled_ = 0;
    int streak_ = 0;                 // measurements in a row off the same way
    std::int64_t least_excess_ = 0;  // the smallest offset of the streak, signed
    int recovering_ = 0;             // measurements left with the finer tolerance
    std::uint32_t underflows_ = 0;   // one bit per recent measurement, newest lowest
};

}  // namespace velmora
