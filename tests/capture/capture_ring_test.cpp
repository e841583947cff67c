/*
 * Checks the ring that holds captured audio between the side that pushes blocks and the side that
 * reads them: its size, what it keeps when too much arrives, and what a reader gets when too
 * little is there. Samples are interleaved and carry their frame and channel in their value, so a
 * lost, repeated or shifted frame shows in the comparison. Scenarios push some blocks, read once
 * and then look at how many frames are left; two further tests cover the wrap at the ring's end
 * and clearing.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "capture/capture_ring.h"

namespace velmora {
namespace {

struct CapacityCase {
    int rate;
    double seconds;
    int block;
    std::size_t expected;
};

class RingCapacity : public ::testing::TestWithParam<CapacityCase> {};

// At 44100 Hz, 0.05 s is 2205 frames, less than four blocks of 1024, so 4096 is used. For 0.0999 s
// the product is 4405.59, and the fraction is cut off.
TEST_P(RingCapacity, TimeOrFourBlocksWhicheverIsLonger) {
    const auto& c = GetParam();
    EXPECT_EQ(ring_capacity(c.rate, c.seconds, c.block), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingCapacity,
                         ::testing::Values(CapacityCase{44100, 2.0, 1024, 88200},
                                           CapacityCase{44100, 0.05, 1024, 4096},
                                           CapacityCase{48000, 0.1, 1024, 4800},
                                           CapacityCase{44100, 0.0999, 256, 4405}));

// Frames numbered from `first`: channel c of frame f holds f*10 + c.
std::vector<float> numbered(int first, int frames, int columns) {
    // For example numbered(1, 2, 2) gives 10, 11, 20, 21. With fewer than ten columns no two
    // samples are alike.
    std::vector<float> samples;
    for (int f = first; f < first + frames; ++f) {
        for (int c = 0; c < columns; ++c) {
            samples.push_back(static_cast<float>(f * 10 + c));
        }
    }
    return samples;
}

// The buffer starts at -1, a value that neither silence nor numbered samples from frame 0 on
// contain, so a sample the ring failed to write is noticed.
std::vector<float> read(CaptureRing& ring, std::size_t frames) {
    std::vector<float> out(frames * ring.channels(), -1.0f);
    ring.read_into(out.data(), frames);
    return out;
}

std::vector<float> zeros(std::size_t count) {
    return std::vector<float>(count, 0.0f);
}

std::vector<float> join(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One scenario: pushes of (first frame, frame count, columns), then one read.
struct RingCase {
    const char* name;
    std::size_t capacity;
    std::vector<std::array<int, 3>> pushes;
    std::size_t read_frames;
    std::vector<float> expected;
    std::size_t left;  // frames still buffered after the read
};

class RingTable : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingTable, ReadsBackWhatSurvived) {
    const auto& c = GetParam();
    // The ring has two channels throughout, while each push states its own column count; this is
    // how narrower and wider blocks are tried.
    CaptureRing ring(c.capacity, 2);
    for (const auto& [first, frames, columns] : c.pushes) {
        const auto samples = numbered(first, frames, columns);
        ring.push(samples.data(), static_cast<std::size_t>(frames),
                  static_cast<std::size_t>(columns));
    }
    EXPECT_EQ(read(ring, c.read_frames), c.expected);
    EXPECT_EQ(ring.available(), c.left);
}

// For overflow, frames 0 to 5 go into four slots, so 0 and 1 are lost and 2 to 5 come back. The
// long block brings frames 1 to 7 and leaves just 4 to 7, pushing out frame 0 as well. Of three
// columns the third is skipped in each frame: 10, 11, then 20, 21.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, RingTable,
    ::testing::Values(
        RingCase{"empty_ring_is_silence", 8, {}, 3, zeros(6), 0},
        RingCase{"short_ring_pads_silence_at_the_end",
                 8,
                 {{{1, 2, 2}}},
                 4,
                 join(numbered(1, 2, 2), zeros(4)),
                 0},
        RingCase{"zero_read_changes_nothing", 8, {{{0, 5, 2}}}, 0, {}, 5},
        RingCase{
            "overflow_drops_the_oldest", 4, {{{0, 3, 2}}, {{3, 3, 2}}}, 4, numbered(2, 4, 2), 0},
        RingCase{"block_longer_than_the_ring_keeps_its_newest",
                 4,
                 {{{0, 1, 2}}, {{1, 7, 2}}},
                 4,
                 numbered(4, 4, 2),
                 0},
        RingCase{"narrower_block_leaves_a_silent_channel",
                 4,
                 {{{1, 2, 1}}},
                 2,
                 std::vector<float>{10, 0, 20, 0},
                 0},
        RingCase{"wider_block_loses_its_extra_columns",
                 4,
                 {{{1, 2, 3}}},
                 2,
                 std::vector<float>{10, 11, 20, 21},
                 0},
        RingCase{"partial_read_leaves_the_rest", 8, {{{0, 5, 2}}}, 2, numbered(0, 2, 2), 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureRing, ReadAcrossTheRingsEndReturnsTailThenHead) {
    CaptureRing ring(4, 2);
    const auto first = numbered(0, 3, 2);
    ring.push(first.data(), 3, 2);
    EXPECT_EQ(read(ring, 2), numbered(0, 2, 2));  // rpos now 2
    // The one frame left and these three fill the four slots exactly, so nothing is dropped. The
    // read then starts at slot 2 and has to be put together from slots 2 and 3, then 0 and 1.
    const auto second = numbered(3, 3, 2);
    ring.push(second.data(), 3, 2);  // wraps: frames 3..5 at 3, 0, 1
    EXPECT_EQ(read(ring, 4), numbered(2, 4, 2));
    EXPECT_EQ(ring.available(), 0u);
}

TEST(CaptureRing, EmptyPushesAndClearLeaveNothing) {
    CaptureRing ring(4, 2);
    // A null block counts as empty even with a frame count of 3: no silence is stored for it.
    ring.push(nullptr, 3, 2);
    const auto samples = numbered(0, 2, 2);
    ring.push(samples.data(), 0, 2);
    EXPECT_EQ(ring.available(), 0u);
    ring.push(samples.data(), 2, 2);
    // The read after clearing must give silence, not the two frames that were just pushed.
    ring.clear();
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(read(ring, 1), zeros(2));
}

}  // namespace
}  // namespace velmora
