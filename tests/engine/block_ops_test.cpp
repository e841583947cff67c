/*
 * Pins down the sample arithmetic under the engine: gain ramps, fitting a block to the output
 * shape, filler channel mapping, level metering, the crossfade and unrolling a ring. Several
 * inputs encode their own frame and channel in the sample value, so a misplaced sample shows up as
 * a recognisable wrong number. Tables of shapes run through parameterised fixtures, and the
 * remaining cases are plain tests on blocks built in place. Many results are compared exactly, so
 * a change that only alters rounding in those functions fails here too.
 */
#include "engine/block_ops.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/ring_ops.h"
#include "engine_test_support.h"

namespace velmora {
namespace {

using testing::constant_block;
using testing::make_block;

struct RampCase {
    std::size_t count;
    float from;
    float to;
    std::vector<float> expected;

    // GoogleTest finds this friend by argument-dependent lookup and prints it for a failing case.
    friend void PrintTo(const RampCase& c, std::ostream* os) {
        *os << c.count << " gains from " << c.from << " to " << c.to;
    }
};

// The leading :: matters: inside velmora, plain testing means velmora::testing, which holds the
// block builders.
class MakeRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(MakeRamp, IncludesBothEndsExactly) {
    const RampCase& c = GetParam();
    EXPECT_EQ(make_ramp(c.count, c.from, c.to), c.expected);
}

// A count of 1 yields `from` and never reaches `to`. Five gains have four steps, so 0 to 1 moves
// by 0.25, which float holds exactly and the vectors can be compared with ==.
INSTANTIATE_TEST_SUITE_P(
    Table, MakeRamp,
    ::testing::Values(RampCase{0, 1.0f, 0.0f, {}}, RampCase{1, 1.0f, 0.0f, {1.0f}},
                      RampCase{1, 0.0f, 1.0f, {0.0f}}, RampCase{2, 1.0f, 0.0f, {1.0f, 0.0f}},
                      RampCase{5, 0.0f, 1.0f, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
                      RampCase{5, 1.0f, 0.0f, {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}}));

// 44100 gains span 44099 steps, because both ends are included. This plain test runs as suite
// MakeRamp, while the table above runs as Table/MakeRamp, so the shared name does not clash.
TEST(MakeRamp, StationFadeStepsByOneOver44099) {
    const Ramp down = make_ramp(44100, 1.0f, 0.0f);
    const Ramp up = make_ramp(44100, 0.0f, 1.0f);
    ASSERT_EQ(down.size(), 44100u);
    EXPECT_EQ(down.front(), 1.0f);
    EXPECT_EQ(down.back(), 0.0f);
    EXPECT_EQ(up.front(), 0.0f);
    EXPECT_EQ(up.back(), 1.0f);
    EXPECT_EQ(up[1], static_cast<float>(1.0 / 44099.0));
    // The expected gain, about 0.500011, is worked out in double and narrowed once. Adding up a
    // float step 22049 times would drift away from it.
    EXPECT_EQ(down[22049], static_cast<float>(1.0 - 22049.0 / 44099.0));
}

TEST(FitBlock, SameShapeIsUsedWithoutCopy) {
    const AudioBlock input = constant_block(4, 2, 0.3f);
    std::vector<float> scratch;
    const ConstAudioView fitted = fit_block(input.view(), 4, 2, scratch);
    // Equal pointers prove that the view refers to the input's own samples, so the input has to
    // outlive the view.
    EXPECT_EQ(fitted.data, input.data());
    EXPECT_TRUE(scratch.empty());
}

struct FitCase {
    const char* name;
    std::size_t in_frames, in_channels;
    bool absent;

    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class FitBlock : public ::testing::TestWithParam<FitCase> {};

// Output is 4 frames × 2 channels; input sample (f, c) is 10f + c + 1.
TEST_P(FitBlock, CopiesSharedFramesAndChannelsAndSilencesTheRest) {
    const FitCase& c = GetParam();
    // The + 1 keeps sample (0, 0) away from zero, so a copied sample can never pass for a silenced
    // one.
    const AudioBlock input = make_block(
        c.in_frames, c.in_channels,
        [](std::size_t f, std::size_t ch) { return static_cast<float>(10 * f + ch + 1); });
    std::vector<float> scratch(100, 7.0f);  // stale content must not leak through
    const ConstAudioView fitted =
        fit_block(c.absent ? std::nullopt : std::optional(input.view()), 4, 2, scratch);
    // These are assertions because the loop below indexes a 4 × 2 view and would read outside a
    // smaller one.
    ASSERT_EQ(fitted.frames, 4u);
    ASSERT_EQ(fitted.channels, 2u);
    for (std::size_t f = 0; f < 4; ++f) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // With 3 input frames, frame 3 has no source and must be 0, while frame 2 channel 1
            // must still be 22.
            const bool present = !c.absent && f < c.in_frames && ch < c.in_channels;
            EXPECT_EQ(fitted.frame(f)[ch], present ? static_cast<float>(10 * f + ch + 1) : 0.0f)
                << c.name << " frame " << f << " channel " << ch;
        }
    }
}

// Cases are named by index because the descriptive names contain spaces, which GoogleTest does not
// accept in test names.
INSTANTIATE_TEST_SUITE_P(Table, FitBlock,
                         ::testing::Values(FitCase{"absent", 0, 0, true},
                                           FitCase{"mono is heard on the first channel only", 4, 1,
                                                   false},
                                           FitCase{"surplus frames dropped", 6, 2, false},
                                           FitCase{"missing frames silent", 3, 2, false},
                                           FitCase{"surplus channels dropped", 4, 3, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct FillerCase {
    std::size_t filler_channels;
    std::size_t out_channels;
    std::vector<float> filler_frame;
    std::vector<float> expected_frame;

    friend void PrintTo(const FillerCase& c, std::ostream* os) {
        *os << c.filler_channels << " into " << c.out_channels << " channels";
    }
};

class FillerChannels : public ::testing::TestWithParam<FillerCase> {};

TEST_P(FillerChannels, FitsTheOutput) {
    const FillerCase& c = GetParam();
    const AudioBlock filler(1, c.filler_channels, c.filler_frame);
    AudioBlock out = constant_block(2, c.out_channels, 9.0f);
    // Filler frame 0 goes to output row 1 only; row 0 keeps its 9 to show that the start offset is
    // respected.
    copy_filler_frames(filler.view(), 0, out.view(), 1, 1);
    for (std::size_t ch = 0; ch < c.out_channels; ++ch) {
        EXPECT_EQ(out.at(0, ch), 9.0f) << "row before the start is untouched";
        EXPECT_EQ(out.at(1, ch), c.expected_frame[ch]) << "channel " << ch;
    }
}

// Mono is doubled for a stereo output but fills only the first of four channels. Stereo into mono
// is averaged, (0.2 + 0.6) / 2 = 0.4, and 3 into 2 drops the third channel.
INSTANTIATE_TEST_SUITE_P(Table, FillerChannels,
                         ::testing::Values(FillerCase{1, 2, {0.3f}, {0.3f, 0.3f}},
                                           FillerCase{2, 1, {0.2f, 0.6f}, {0.4f}},
                                           FillerCase{1, 4, {0.3f}, {0.3f, 0.0f, 0.0f, 0.0f}},
                                           FillerCase{3, 2, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f}},
                                           FillerCase{2, 2, {0.1f, 0.2f}, {0.1f, 0.2f}}));

TEST(Levels, InputLevelSpansEveryChannelOutputLevelsEachChannel) {
    const AudioBlock block =
        make_block(1024, 2, [](std::size_t, std::size_t c) { return c == 0 ? 1.0f : 0.0f; });
    // Half of the 2048 samples are 1 and half are 0, so the mean square is 0.5 over both channels
    // together.
    EXPECT_NEAR(rms_level(block.view()), std::sqrt(0.5), 1e-12);
    std::vector<double> levels;
    output_levels(block.view(), levels);
    EXPECT_EQ(levels, (std::vector<double>{1.0, 0.0}));
}

TEST(Levels, MonoGivesTwoEqualEntries) {
    // Three stale entries check that the result replaces the vector's contents and size instead of
    // adding to them.
    std::vector<double> levels{3.0, 3.0, 3.0};
    output_levels(constant_block(1024, 1, 0.25f).view(), levels);
    EXPECT_EQ(levels, (std::vector<double>{0.25, 0.25}));
}

TEST(Levels, EveryChannelCountGetsItsOwnLevels) {
    for (std::size_t channels : {3u, 6u, 8u, 12u}) {
        // Odd frame counts exercise the lane tail; channel c carries (c + 1) / 16.
        const AudioBlock block = make_block(1023, channels, [](std::size_t f, std::size_t c) {
            // The alternating sign leaves the RMS at `level` but brings the plain mean close to
            // zero. Each channel has its own level, so mixed-up channels are noticed.
            const float level = static_cast<float>(c + 1) / 16.0f;
            return f % 2 == 0 ? level : -level;
        });
        std::vector<double> levels;
        output_levels(block.view(), levels);
        ASSERT_EQ(levels.size(), channels);
        for (std::size_t c = 0; c < channels; ++c) {
            EXPECT_NEAR(levels[c], (c + 1) / 16.0, 1e-7) << channels << " channels, channel " << c;
        }
    }
}

TEST(Levels, MeasuringBothBlocksTogetherGivesTheSeparateResultsExactly) {
    struct Shape {
        std::size_t input_frames;
        std::size_t output_frames;
        std::size_t channels;
    };
    // The list mixes equal and unequal lengths, odd and very short blocks, mono and no frames at
    // all. With 0 frames a NaN would fail, since NaN does not equal itself.
    const Shape shapes[] = {{1024, 1024, 2}, {1023, 1023, 8}, {1024, 1024, 1}, {1024, 1024, 6},
                            {5000, 5000, 4}, {7, 7, 2},       {512, 1024, 2},  {0, 0, 2}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(::testing::Message() << shape.input_frames << "/" << shape.output_frames
                                          << " frames, " << shape.channels << " channels");
        const auto noise = [](std::size_t f, std::size_t c) {
            return std::sin(0.37f * static_cast<float>(f) + 1.3f * static_cast<float>(c));
        };
        const AudioBlock input = make_block(shape.input_frames, shape.channels, noise);
        // Half the level and an 11-frame shift make the output differ from the input, so swapping
        // the two blocks would be caught.
        const AudioBlock output =
            make_block(shape.output_frames, shape.channels,
                       [&](std::size_t f, std::size_t c) { return 0.5f * noise(f + 11, c); });
        std::vector<double> separate;
        output_levels(output.view(), separate);
        std::vector<double> together;
        // No RMS is negative, so -1 reveals a level that was never written.
        double input_level = -1.0;
        measure_levels(input.view(), output.view(), input_level, together);
        EXPECT_EQ(input_level, rms_level(input.view()));
        EXPECT_EQ(together, separate);
    }
}

TEST(Levels, EmptyBlockIsSilent) {
    EXPECT_EQ(rms_level(ConstAudioView{}), 0.0);
}

TEST(Crossfade, EndsAreExactlyDelayedThenLive) {
    const AudioBlock live = constant_block(3, 2, 0.3f);
    const AudioBlock delayed = constant_block(3, 2, -0.7f);
    // The gain weights the live block and 1 - gain the delayed one: at 0.5 that is 0.15 - 0.35 =
    // -0.2. Only this middle value gets a rounding tolerance.
    const float gains[] = {0.0f, 0.5f, 1.0f};
    AudioBlock out(3, 2);
    crossfade(live.view(), delayed.view(), gains, out.view(), 3);
    EXPECT_EQ(out.at(0, 1), -0.7f);
    EXPECT_FLOAT_EQ(out.at(1, 0), -0.2f);
    EXPECT_EQ(out.at(2, 1), 0.3f);
}

TEST(CopyRingOldestFirst, StartsAtTheWritePosition) {
    const AudioBlock ring = make_block(
        5, 2, [](std::size_t f, std::size_t c) { return static_cast<float>(f * 10 + c); });
    AudioBlock copy(5, 2);
    // Write position 3 is the next frame to be overwritten and so the oldest: the copy runs 3, 4,
    // then wraps to 0, 1, 2.
    copy_ring_oldest_first(ring, 3, copy);
    const std::vector<float> expected{30, 31, 40, 41, 0, 1, 10, 11, 20, 21};
    EXPECT_EQ(copy.samples(), expected);
    // At position 0 the oldest frame is already first, so nothing wraps and the copy equals the
    // ring.
    copy_ring_oldest_first(ring, 0, copy);
    EXPECT_EQ(copy.samples(), ring.samples());
}

}  // namespace
}  // namespace velmora
