// The pure rules of the sound-server stream: gathering input fragments into
// blocks, holding the latency at its settled value, and the device list order.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

#include "audio/block_assembler.h"
#include "audio/latency_guard.h"
#include "audio/server_device_list.h"

namespace velmora {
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

template <typename T>
std::vector<T> operator+(std::vector<T> head, const std::vector<T>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

constexpr std::int64_t REFILL = 2048;

TEST(LatencyGuard, SettlesAtTheMedianOfTheLateSettlingValuesThenCorrectsBackToItExactly) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> measurements;  // after settling at 3000 frames
        std::vector<LatencyCorrection> corrections;
    };
    const LatencyCorrection none{};
    const Case cases[] = {
        {"steady", {3000, 3100, 2950}, {none, none, none}},
        {"within a block either way", {3000 + 1024, 3000 - 1024}, {none, none}},
        // A 400 ms stall at 44.1 kHz piles 17640 frames up on the input side.
        {"a stall is dropped at once", {3000 + 17640}, {{.drop_frames = 17640, .pad_frames = 0}}},
        {"a jittery figure is not chased",
         {3000 + 1500, 3000, 3000 - 1500, 3000 + 1500},
         {none, none, none, none}},
        {"an excess held for three blocks is dropped, by its least",
         {3000 + 1500, 3000 + 1200, 3000 + 1300},
         {none, none, {.drop_frames = 1200, .pad_frames = 0}}},
        {"output ahead for twelve blocks: padded, by the least",
         std::vector<std::int64_t>(11, 3000 - 1600) + std::vector<std::int64_t>{3000 - 1500},
         std::vector<LatencyCorrection>(11, none) +
             std::vector<LatencyCorrection>{{.drop_frames = 0, .pad_frames = 1500}}},
        {"a large shortfall waits: the rest of a stall's backlog may follow",
         {3000 - 5000, 3000 + 6000},
         {none, {.drop_frames = 6000, .pad_frames = 0}}},
        {"the remainder of a stall's backlog is trimmed to an eighth of a block",
         {3000 + 17640, 3000 + 700, 3000 + 700, 3000 + 650, 3000 + 100},
         {{.drop_frames = 17640, .pad_frames = 0},
          none,
          none,
          {.drop_frames = 650, .pad_frames = 0},
          none}},
        {"a correction starts the count again",
         {3000 + 2000, 3000 + 2000, 3000 + 2000, 3000 + 2000, 3000 + 2000},
         {none, none, {.drop_frames = 2000, .pad_frames = 0}, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatencyGuard guard(8, 1024, 3, 4096, REFILL);
        // The first half of the window is the server still adapting, and a passing
        // underflow (1000) in the second half does not become the settled value.
        for (std::int64_t settling : {9000, 200, 3200, 500, 1000, 3000, 3100, 2900}) {
            EXPECT_EQ(guard.measure(settling, false), LatencyCorrection{});
        }
        ASSERT_EQ(guard.settled(), 3000);
        ASSERT_EQ(c.measurements.size(), c.corrections.size());
        for (std::size_t i = 0; i < c.measurements.size(); ++i) {
            EXPECT_EQ(guard.measure(c.measurements[i], false), c.corrections[i])
                << "measurement " << i;
        }
    }
}

TEST(LatencyGuard, TheInputCountsOnlyWhereItPilesUpBeyondTwoBlocks) {
    constexpr std::int64_t BLOCK = 1024;
    constexpr std::int64_t OUTPUT = 2000;
    struct Case {
        const char* name;
        std::int64_t waiting_input;
        std::int64_t latency;
    };
    const Case cases[] = {
        // The same air, measured with the server's delivery split two ways.
        {"a block gathered, part of the next unread", BLOCK + 400, OUTPUT},
        {"a block gathered, the next one unread", 2 * BLOCK - 1, OUTPUT},
        {"exactly two blocks", 2 * BLOCK, OUTPUT},
        // A 400 ms stall at 44.1 kHz on top of the two blocks: all of it counts.
        {"a stall's pile-up", 2 * BLOCK + 17640, OUTPUT + 17640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guarded_latency(c.waiting_input, OUTPUT, BLOCK), c.latency);
    }
}

TEST(LatencyGuard, NothingIsCorrectedWhileSettlingAndARestartSettlesAgain) {
    LatencyGuard guard(2, 1024, 1, 4096, REFILL);
    EXPECT_EQ(guard.measure(20000, false), LatencyCorrection{});
    EXPECT_FALSE(guard.settled());
    EXPECT_EQ(guard.measure(5000, false), LatencyCorrection{});
    EXPECT_EQ(guard.settled(), 5000);
    guard.restart();
    EXPECT_FALSE(guard.settled());
    EXPECT_EQ(guard.measure(9000, false), LatencyCorrection{});
    EXPECT_EQ(guard.measure(9000, false), LatencyCorrection{});
    EXPECT_EQ(guard.measure(9000, false), LatencyCorrection{});
}

TEST(LatencyGuard, AnOutputThatUnderflowsBeforeMostBlocksIsRefilledAndSettlesAfresh) {
    constexpr int WINDOW = LatencyGuard::STARVED_WINDOW;
    constexpr int NEEDED = LatencyGuard::STARVED_UNDERFLOWS;
    const auto every = [](int nth, int count) {
        std::vector<bool> pattern;
        for (int i = 0; i < count; ++i) {
            pattern.push_back(i % nth == 0);
        }
        return pattern;
    };
    struct Case {
        const char* name;
        bool settled_first;
        std::vector<bool> underflows;  // before each measurement, all at the settled 3000
        std::optional<std::size_t> refilled_at;
    };
    const Case cases[] = {
        // The starved state shows a steady latency: it must not be settled on.
        {"before every block from the start", false, every(1, NEEDED), NEEDED - 1},
        {"before every block once settled", true, every(1, NEEDED), NEEDED - 1},
        {"before every other block", true, every(2, WINDOW), WINDOW - 2},
        // A stall underflows the output once, and load now and then.
        {"a stall's underflow", true, every(1, 1), std::nullopt},
        {"before every third block", true, every(3, 3 * WINDOW), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatencyGuard guard(8, 1024, 3, 4096, REFILL);
        for (int i = 0; c.settled_first && i < 8; ++i) {
            guard.measure(3000, false);
        }
        ASSERT_EQ(guard.settled().has_value(), c.settled_first);
        for (std::size_t i = 0; i < c.underflows.size(); ++i) {
            const LatencyCorrection expected =
                i == c.refilled_at
                    ? LatencyCorrection{.drop_frames = 0, .pad_frames = REFILL, .refill = true}
                    : LatencyCorrection{};
            EXPECT_EQ(guard.measure(3000, c.underflows[i]), expected) << "measurement " << i;
        }
        if (c.refilled_at) {
            // Settling afresh: the refilled latency is the new value to hold.
            EXPECT_FALSE(guard.settled());
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(guard.measure(3000 + REFILL, false), LatencyCorrection{});
            }
            EXPECT_EQ(guard.settled(), 3000 + REFILL);
        }
    }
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
