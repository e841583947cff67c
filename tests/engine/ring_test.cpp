// Appending blocks to a ring and reading the delayed block behind its newest input.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/audio_processor.h"
#include "engine_test_support.h"

namespace velmora {
namespace {

using Access = AudioProcessorTestAccess;
using testing::constant_block;
using testing::make_block;
using testing::STATION;

// Mono block whose frame i holds first + i.
AudioBlock counting_block(std::size_t frames, float first) {
    // Floats hold whole numbers exactly up to 2^24, so these values can be compared with ==.
    return make_block(frames, 1, [first](std::size_t f, std::size_t) { return first + f; });
}

// One row of the table: where the write starts, how many frames it has, and the position and ring
// contents it must leave.
struct WriteCase {
    std::size_t position;
    std::size_t frames;
    std::size_t expected_position;
    std::vector<float> expected_ring;

    // GoogleTest finds this by argument-dependent lookup and prints it for a failing row instead
    // of the raw bytes.
    friend void PrintTo(const WriteCase& c, std::ostream* os) {
        *os << c.frames << " frames at " << c.position;
    }
};

class WriteRing : public ::testing::TestWithParam<WriteCase> {};

// Data frames are numbered 1, 2, ...; the ring starts silent.
TEST_P(WriteRing, WrapsAtTheEndOfATenFrameRing) {
    const WriteCase& c = GetParam();
    AudioBlock ring(10, 1);
    const AudioBlock data = counting_block(c.frames, 1.0f);
    EXPECT_EQ(AudioProcessor::write_ring(ring, c.position, data.view()), c.expected_position);
    EXPECT_EQ(ring.samples(), c.expected_ring);
}

// A write at 7 of 5 frames puts 1, 2, 3 in slots 7 to 9 and 4, 5 in slots 0 and 1, and returns 2.
// Ending exactly at the ring's end returns 0, not 10, and an empty write keeps its position. With
// 13 frames at 8 only the last ten survive: 13 lands in slot 0, 4 to 12 in slots 1 to 9, and the
// result is (8 + 13) % 10 = 1.
INSTANTIATE_TEST_SUITE_P(Table, WriteRing,
                         ::testing::Values(WriteCase{7, 5, 2, {4, 5, 0, 0, 0, 0, 0, 1, 2, 3}},
                                           WriteCase{5, 5, 0, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5}},
                                           WriteCase{3, 0, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                                           WriteCase{0, 10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                           // Longer than the ring: as if written frame by frame.
                                           WriteCase{
                                               8, 13, 1, {13, 4, 5, 6, 7, 8, 9, 10, 11, 12}}));

TEST(WriteRingChannels, MonoBlockGoesToEveryChannel) {
    AudioBlock ring(4, 2);
    AudioProcessor::write_ring(ring, 1, counting_block(2, 1.0f).view());
    EXPECT_EQ(ring.samples(), (std::vector<float>{0, 0, 1, 1, 2, 2, 0, 0}));
}

// The shape is checked before the first sample is stored, so the ring is unchanged after the
// exception. A ring of no frames is refused too, as it has no slot to wrap to.
TEST(WriteRingChannels, OtherChannelCountsAndEmptyRingsFailWithoutWriting) {
    AudioBlock mono_ring(4, 1);
    EXPECT_THROW(AudioProcessor::write_ring(mono_ring, 0, constant_block(2, 2, 1.0f).view()),
                 std::invalid_argument);
    EXPECT_EQ(mono_ring.samples(), std::vector<float>(4, 0.0f));
    AudioBlock empty_ring(0, 2);
    EXPECT_THROW(AudioProcessor::write_ring(empty_ring, 0, constant_block(2, 2, 1.0f).view()),
                 std::invalid_argument);
}

class DelayedRead : public ::testing::Test {
  protected:
    // Feeds input frames x[first .. first + count) in blocks of `block`; frame n
    // holds n + 1 on channel 0 and −(n + 1) on channel 1.
    static void feed(AudioProcessor& engine, std::size_t first, std::size_t count,
                     std::size_t block) {
        // The last block may be shorter: 3000 frames in blocks of 1024 go in as 1024, 1024 and
        // 952.
        for (std::size_t done = 0; done < count; done += block) {
            const std::size_t frames = std::min(block, count - done);
            const AudioBlock input = make_block(frames, 2, [&](std::size_t f, std::size_t c) {
                const float x = static_cast<float>(first + done + f + 1);
                return c == 0 ? x : -x;
            });
            testing::run_block(engine, input);
        }
    }
};

TEST_F(DelayedRead, IsSilentWithoutARing) {
    AudioProcessor engine(STATION);
    const AudioBlock chunk = Access::read_delayed_chunk(engine, 1024, 2);
    EXPECT_EQ(chunk.samples(), std::vector<float>(2048, 0.0f));
}

// 0.00001 s at 44100 Hz is 0.441 frames, which becomes a delay of 0 frames. The ring still has its
// two spare blocks, 0 + 2 × 1024 = 2048 frames. Feeding 3000 non-zero frames overwrites all of it,
// so the silence comes from the zero delay and not from an unused ring.
TEST_F(DelayedRead, IsSilentForADelayShorterThanOneFrame) {
    AudioProcessor engine(STATION);
    engine.setup_resources(2, 0.00001);
    EXPECT_EQ(Access::buffer_samples(engine), 0u);
    EXPECT_EQ(Access::delay_buffer_len(engine), 2048u);
    feed(engine, 0, 3000, 1024);
    EXPECT_EQ(Access::read_delayed_chunk(engine, 1024, 2).samples(),
              std::vector<float>(2048, 0.0f));
}

// A tiny engine (10 Hz, 4-frame blocks, 1-second delay: buffer_samples 10 in a
// ring of 18 frames) so that reads wrap at many different positions.
TEST_F(DelayedRead, ReturnsFramesOneDelayBehindTheNewestAcrossTheWrap) {
    AudioProcessor engine(
        {.sample_rate = 10, .block_size = 4, .fade_duration = 0.0, .record_seconds = 60});
    engine.setup_resources(2, 1.0);
    ASSERT_EQ(Access::delay_buffer_len(engine), 18u);
    std::size_t n = 0;
    for (int round = 0; round < 20; ++round) {
        // Steps of 3 against reads of 4 move the read start through slots 2, 5, 8, 11, 14 and 17
        // of the ring, and the start at 17 wraps. After 27 frames the chunk is frames 17 to 20,
        // taken from slots 17, 0, 1 and 2, with the values 18 to 21.
        feed(engine, n, 3, 3);
        n += 3;
        const AudioBlock chunk = Access::read_delayed_chunk(engine, 4, 2);
        for (std::size_t k = 0; k < 4; ++k) {
            // Signed arithmetic, because the index is negative until ten frames are in. After 9
            // frames it starts at −1, so the chunk is one silent frame and then 1, 2, 3.
            const long index = static_cast<long>(n) - 10 + static_cast<long>(k);
            const float expected = index < 0 ? 0.0f : static_cast<float>(index + 1);
            EXPECT_EQ(chunk.at(k, 0), expected) << "after " << n << " frames, frame " << k;
            EXPECT_EQ(chunk.at(k, 1), -expected) << "after " << n << " frames, frame " << k;
        }
    }
}

// After 12 frames, a 10-frame delay starts at frame 2, which holds 3 and −3. Mono takes channel 0
// and doesn't mix, as a mix of the two would give 0. A third channel, which the ring lacks, is
// filled with zeros.
TEST_F(DelayedRead, FitsTheRequestedChannels) {
    AudioProcessor engine(
        {.sample_rate = 10, .block_size = 4, .fade_duration = 0.0, .record_seconds = 60});
    engine.setup_resources(2, 1.0);
    feed(engine, 0, 12, 4);
    const AudioBlock mono = Access::read_delayed_chunk(engine, 2, 1);
    EXPECT_EQ(mono.samples(), (std::vector<float>{3, 4}));
    const AudioBlock three = Access::read_delayed_chunk(engine, 2, 3);
    EXPECT_EQ(three.samples(), (std::vector<float>{3, -3, 0, 4, -4, 0}));
}

}  // namespace
}  // namespace velmora
