// The pure rules of the sound-server stream: gathering input fragments into
// blocks, holding the lag at its target from the streams' positions, and the
// device list order.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <ostream>
#include <vector>

#include "audio/block_assembler.h"
#include "audio/latency_guard.h"
#include "audio/pulse_stream_timing.h"
#include "audio/server_device_list.h"

namespace velmora {

// A failed comparison names the frames instead of the object's bytes.
void PrintTo(const LatencyCorrection& correction, std::ostream* out) {
    *out << "{drop " << correction.drop_frames << ", pad " << correction.pad_frames << "}";
}

namespace {

TEST(BlockAssembler, FragmentsOfAnySizeMakeWholeBlocksInOrder) {
    struct Case {
        const char* name;
        std::vector<std::size_t> fragments;  // frames per fragment
        std::size_t blocks;                  // complete blocks of 4 frames
        std::size_t left;                    // frames gathered towards the next
    };
    const Case cases[] = {
        {"exact blocks", {4, 4}, 2, 0},
        {"small pieces", {1, 2, 1, 3}, 1, 3},
        {"one fragment spans blocks", {10}, 2, 2},
        {"a burst after a stall", {4, 4, 4, 4, 4, 4, 1}, 6, 1},
        {"nothing", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockAssembler assembler(4, 2);
        float next = 0.0f;
        float expected = 0.0f;
        std::size_t blocks = 0;
        for (std::size_t frames : c.fragments) {
            std::vector<float> fragment(frames * 2);
            std::iota(fragment.begin(), fragment.end(), next);
            next += static_cast<float>(fragment.size());
            const float* at = fragment.data();
            while (frames > 0) {
                const std::size_t taken = assembler.append(at, frames);
                frames -= taken;
                at += taken * 2;
                if (assembler.full()) {
                    for (int i = 0; i < 8; ++i) {
                        ASSERT_EQ(assembler.data()[i], expected++);
                    }
                    ++blocks;
                    assembler.clear();
                }
            }
        }
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(assembler.filled(), c.left);
    }
}

TEST(BlockAssembler, AGapInTheInputBecomesSilence) {
    BlockAssembler assembler(4, 1);
    const float one[] = {1.0f};
    assembler.append(one, 1);
    EXPECT_EQ(assembler.append(nullptr, 10), 3u);
    ASSERT_TRUE(assembler.full());
    EXPECT_EQ(std::vector<float>(assembler.data(), assembler.data() + 4),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
}

constexpr int RATE = 44100;

TEST(StreamClock, CarriesTheLastGoodReportOnByTheTimeSince) {
    using Side = StreamClock::Side;
    struct Case {
        const char* name;
        Side side;
        std::vector<StreamTimingReport> reports;  // {index, device frames, timestamp in us}
        std::int64_t now_usec;
        std::optional<std::int64_t> position;
        int refused;
    };
    const Case cases[] = {
        {"no report yet", Side::PLAYBACK, {}, 1'000'000, std::nullopt, 0},
        // 0.1 s after the report: 4410 frames on.
        {"played: the device's frames are still to be heard",
         Side::PLAYBACK,
         {{100'000, 1'000, 1'000'000}},
         1'100'000,
         100'000 - 1'000 + 4'410,
         0},
        {"captured: the device's frames are captured already",
         Side::CAPTURE,
         {{100'000, 1'000, 1'000'000}},
         1'100'000,
         100'000 + 1'000 + 4'410,
         0},
        {"the newest report counts",
         Side::CAPTURE,
         {{100'000, 0, 1'000'000}, {104'000, 0, 1'090'000}},
         1'100'000,
         104'000 + 441,
         0},
        // A server that confused its figures must not move the output back.
        {"an index that goes back is refused",
         Side::PLAYBACK,
         {{100'000, 0, 1'000'000}, {90'000, 0, 1'050'000}},
         1'100'000,
         100'000 + 4'410,
         1},
        {"a timestamp that goes back is refused",
         Side::PLAYBACK,
         {{100'000, 0, 1'000'000}, {100'500, 0, 900'000}},
         1'100'000,
         100'000 + 4'410,
         1},
        {"a report newer than the moment asked for is not carried back",
         Side::PLAYBACK,
         {{100'000, 0, 1'000'000}},
         990'000,
         100'000,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamClock clock(c.side, RATE);
        int refused = 0;
        for (const StreamTimingReport& report : c.reports) {
            refused += clock.accept(report) ? 0 : 1;
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(clock.position_at(c.now_usec), c.position);
    }
}

TEST(StreamTimingReport, EachSideReadsItsOwnIndexAndDeviceAndRefusesAnUnknownOne) {
    constexpr std::int64_t FRAME_BYTES = 8;
    constexpr int RATE_HZ = 44100;
    pa_timing_info timing{};
    timing.timestamp = {.tv_sec = 2, .tv_usec = 500};
    timing.write_index = 8000 * FRAME_BYTES;
    timing.read_index = 6000 * FRAME_BYTES;
    timing.source_usec = 10'000;  // 441 frames
    timing.sink_usec = 20'000;    // 882 frames
    struct Case {
        const char* name;
        StreamClock::Side side;
        bool write_corrupt, read_corrupt;
        std::optional<std::int64_t> device_index, device_frames, own_index;
    };
    using Side = StreamClock::Side;
    const Case cases[] = {
        // Where the input device is: what the server put in our buffer; our
        // count runs on what we took from it.
        {"record", Side::CAPTURE, false, false, 8000, 441, 6000},
        // Where the output device is: what the server took; our count runs on
        // what we wrote.
        {"playback", Side::PLAYBACK, false, false, 6000, 882, 8000},
        {"record, write index unknown", Side::CAPTURE, true, false, std::nullopt, std::nullopt,
         6000},
        {"record, read index unknown", Side::CAPTURE, false, true, 8000, 441, std::nullopt},
        {"playback, read index unknown", Side::PLAYBACK, false, true, std::nullopt, std::nullopt,
         8000},
        {"playback, write index unknown", Side::PLAYBACK, true, false, 6000, 882, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timing.write_index_corrupt = c.write_corrupt ? 1 : 0;
        timing.read_index_corrupt = c.read_corrupt ? 1 : 0;
        const std::optional<StreamTimingReport> report =
            timing_report(timing, c.side, FRAME_BYTES, RATE_HZ);
        ASSERT_EQ(report.has_value(), c.device_index.has_value());
        if (report) {
            EXPECT_EQ(report->index_frames, *c.device_index);
            EXPECT_EQ(report->device_frames, *c.device_frames);
            EXPECT_EQ(report->timestamp_usec, 2'000'500);
        }
        EXPECT_EQ(own_index_frames(timing, c.side, FRAME_BYTES), c.own_index);
    }
}

TEST(FrameLag, CountsTheLagFromTheStreamsPositions) {
    constexpr std::int64_t BLOCK = 1024;
    struct Case {
        const char* name;
        std::int64_t input_frame, output_frame, captured, played;
        std::int64_t lag;
    };
    const Case cases[] = {
        // A block just gathered, its output placed 6000 frames ahead of the
        // output device.
        {"steady", 10 * BLOCK, 50'000, 11 * BLOCK, 44'000, BLOCK + 6'000},
        // A 400 ms hold-up: input piled up and the output device played on by
        // as much; the output still goes at its place, and the part of it that
        // is now behind the device is never heard.
        {"after a hold-up", 10 * BLOCK, 50'000, 11 * BLOCK + 17'640, 44'000 + 17'640,
         BLOCK + 6'000},
        // A graph period the input never delivered: the input device is 256
        // frames further on than the input read, so everything is 256 late.
        {"a period lost on the input", 10 * BLOCK, 50'000, 11 * BLOCK + 256, 44'000, BLOCK + 6'256},
        {"an output behind the device", 10 * BLOCK, 50'000, 11 * BLOCK, 51'000, BLOCK - 1'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_lag(c.input_frame, c.output_frame, c.captured, c.played), c.lag);
    }
}

// Input blocks of 1024 frames at 44.1 kHz come about this far apart.
constexpr std::int64_t BLOCK_USEC = 23'220;

TEST(LatencyGuard, CorrectsWhatTheWindowAgreesOnBackToTheTargetExactly) {
    constexpr std::int64_t TARGET = 6615;
    const LatencyGuard::Settings settings{
        .target_frames = TARGET, .window = 5, .tolerance_frames = 32};
    const LatencyCorrection none{};
    struct Case {
        const char* name;
        std::vector<std::int64_t> errors;  // measured lag less the target
        std::vector<LatencyCorrection> corrections;
    };
    const Case cases[] = {
        {"the timing's jitter is left alone",
         {10, -31, 32, -5, 0, 20},
         {none, none, none, none, none, none}},
        // One measurement off by much is a late timestamp, not a lag.
        {"a lone outlier is not chased",
         {0, 0, 4000, 0, 0, 0},
         {none, none, none, none, none, none}},
        // The residue that once stayed on air for good: less than a block.
        {"a residue below a block is dropped to the frame",
         {950, 950, 951, 949, 950},
         {none, none, none, none, {.drop_frames = 950, .pad_frames = 0}}},
        {"a period lost on the output is padded to the frame",
         {-256, -256, -250, -260, -256},
         {none, none, none, none, {.drop_frames = 0, .pad_frames = 256}}},
        // Once three quarters of the window show the step, it is corrected;
        // the measurements before the correction are forgotten, so the next
        // one comes a full window later at the earliest.
        {"a step in the middle of steady running",
         {0, 0, 0, 300, 300, 300, 300, 0, 0, 0, 0},
         {none,
          none,
          none,
          none,
          none,
          none,
          {.drop_frames = 300, .pad_frames = 0},
          none,
          none,
          none,
          none}},
        // A server that moves in periods: measurements in two places a period
        // apart, in a mix that drifts. Chasing the median lost and gained a
        // period on air again and again.
        {"measurements a period apart, in a drifting mix, are left alone",
         {0, 235, 0, 235, 0, 235, 235, 0, 235, 0, 0, 235, 0},
         {none, none, none, none, none, none, none, none, none, none, none, none, none}},
        {"a step of such measurements is corrected by the nearer place",
         {60, 295, 295, 60, 295},
         {none, none, none, none, {.drop_frames = 60, .pad_frames = 0}}},
        {"a step back of such measurements is corrected by the nearer place",
         {-300, -65, -65, -300, -65},
         {none, none, none, none, {.drop_frames = 0, .pad_frames = 65}}},
        {"an output far behind at the start is placed at once the window is full",
         {-6615, -6615, -6615, -6615, -6615},
         {none, none, none, none, {.drop_frames = 0, .pad_frames = 6615}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatencyGuard guard(settings);
        ASSERT_EQ(c.errors.size(), c.corrections.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            const auto at = static_cast<std::int64_t>(i) * BLOCK_USEC;
            EXPECT_EQ(guard.measure(TARGET + c.errors[i], at), c.corrections[i])
                << "measurement " << i;
        }
    }
}

// A guard on the program's target and tolerance at 44.1 kHz, fed the lag's
// error from the target, one measurement a block after the last by default.
struct GuardFeed {
    static constexpr std::int64_t TARGET = 11025;

    explicit GuardFeed(int window)
        : guard({.target_frames = TARGET,
                 .window = window,
                 .tolerance_frames = 44,
                 .least_spacing_usec = BLOCK_USEC / 2}) {}

    LatencyCorrection measure(std::int64_t error, std::int64_t after_usec = BLOCK_USEC) {
        at += after_usec;
        return guard.measure(TARGET + error, at);
    }

    LatencyGuard guard;
    std::int64_t at = 0;
};

// After a hold-up the backlog runs through in a burst: each of its blocks is
// measured at almost the same instant, the first with the reports of before the
// hold-up and the rest with whatever report came in between. Measured after a
// 400 ms freeze on PipeWire's stock graph: a period off for the whole burst,
// on target before and after it.
TEST(LatencyGuard, ABurstOfMeasurementsAtOneMomentCountsOnce) {
    constexpr std::int64_t PERIOD = 233;
    GuardFeed feed(8);
    const auto steady = [&feed](int measurements, std::int64_t error) {
        for (int i = 0; i < measurements; ++i) {
            ASSERT_EQ(feed.measure(error), LatencyCorrection{}) << "at " << feed.at;
        }
    };
    steady(10, 0);
    feed.at += 400'000;  // the freeze
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(feed.measure(i < 5 ? 0 : -PERIOD, 100), LatencyCorrection{})
            << "block " << i << " of the burst";
    }
    steady(12, 0);

    // A lag that really moved is still corrected, by what moved.
    steady(6, PERIOD);
    EXPECT_EQ(feed.measure(PERIOD), (LatencyCorrection{.drop_frames = PERIOD, .pad_frames = 0}));
}

// Measured on PipeWire's stock graph with the server stopped for 20 ms: for
// seconds after, the measurements of a lag that had not moved sat on target
// and a period short in a mix that held three quarters short for a while. The
// guard that took three quarters for a move put a period of silence on air and
// cut it out again half a second later.
TEST(LatencyGuard, AMixOfTwoPlacesAfterTheServerWasHeldUpIsLeftAlone) {
    constexpr std::int64_t PERIOD = 235;
    GuardFeed feed(16);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(feed.measure(0), LatencyCorrection{}) << "steady " << i;
    }
    for (int i = 0; i < 48; ++i) {
        ASSERT_EQ(feed.measure(i % 4 == 3 ? 0 : -PERIOD), LatencyCorrection{}) << "mixed " << i;
    }
    // A step that every measurement shows, but for one stray on target, is
    // corrected by the step once the mix has left the window.
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(feed.measure(i == 6 ? 0 : -PERIOD), LatencyCorrection{}) << "moved " << i;
    }
    EXPECT_EQ(feed.measure(-PERIOD), (LatencyCorrection{.drop_frames = 0, .pad_frames = PERIOD}));
}

TEST(LatencyGuard, ARestartForgetsWhatWasMeasured) {
    LatencyGuard guard({.target_frames = 1000,
                        .window = 3,
                        .tolerance_frames = 10,
                        .least_spacing_usec = BLOCK_USEC / 2});
    EXPECT_EQ(guard.measure(3000, 0), LatencyCorrection{});
    EXPECT_EQ(guard.measure(3000, BLOCK_USEC), LatencyCorrection{});
    guard.restart();
    // A stream started again at once is measured at once.
    EXPECT_EQ(guard.measure(1000, BLOCK_USEC + 1), LatencyCorrection{});
    EXPECT_EQ(guard.measure(1000, 2 * BLOCK_USEC), LatencyCorrection{});
    EXPECT_FALSE(guard.judged());
    EXPECT_EQ(guard.measure(3000, 3 * BLOCK_USEC), LatencyCorrection{});
    EXPECT_TRUE(guard.judged());
}

ServerDevice device(const char* name, bool is_source, bool is_monitor, int channels = 2) {
    return {.server_name = name,
            .description = std::string("Desc ") + name,
            .monitor_of = {},
            .name = {},
            .channels = channels,
            .sample_rate = 44100,
            .is_source = is_source,
            .is_monitor = is_monitor};
}

TEST(ServerDeviceList, RealInputsFirstThenMonitorsThenSinks) {
    const auto ordered =
        order_server_devices({device("a.monitor", true, true), device("mic", true, false, 1),
                              device("b.monitor", true, true), device("line", true, false)},
                             {device("a", false, false), device("b", false, false, 6)});
    std::vector<std::string> names;
    for (const ServerDevice& d : ordered) {
        names.push_back(d.server_name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mic", "line", "a.monitor", "b.monitor", "a", "b"}));

    const DeviceRecord mic = server_device_record(ordered[0], 0);
    EXPECT_EQ(mic.name, "Desc mic");
    EXPECT_EQ(mic.max_input_channels, 1);
    EXPECT_EQ(mic.max_output_channels, 0);
    const DeviceRecord surround = server_device_record(ordered[5], 5);
    EXPECT_EQ(surround.index, 5);
    EXPECT_EQ(surround.max_input_channels, 0);
    EXPECT_EQ(surround.max_output_channels, 6);
    EXPECT_EQ(surround.hostapi, mic.hostapi);
    EXPECT_EQ(surround.default_samplerate, 44100.0);
}

}  // namespace
}  // namespace velmora
