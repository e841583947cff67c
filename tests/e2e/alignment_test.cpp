// The measuring tools of the end-to-end test, on signals with known answers:
// a fault here would pass or fail the real test for the wrong reason.
#include "e2e/alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "e2e/output_analysis.h"
#include "e2e/test_audio.h"

namespace velmora::e2e {
namespace {

TEST(Alignment, FindsTheOffsetOfACopyInNoise) {
    const Audio noise = make_noise(20000, 1, 7, 0.1);
    const auto window = noise.channel(0).subspan(12345, 2048);
    for (const auto& [first, last] : {std::pair{0L, 17000L}, {12000L, 12400L}, {12345L, 12345L}}) {
        const Match match = best_match(noise.channel(0), window, first, last);
        EXPECT_EQ(match.offset, 12345) << first << ".." << last;
        EXPECT_NEAR(match.score, 1.0, 1e-6);
    }
}

TEST(Alignment, TreatsTheReferenceAsSilentOutsideItsBounds) {
    const Audio noise = make_noise(5000, 1, 11, 0.1);
    // The window is the reference's first 1000 frames; offsets before it see silence.
    const Match match = best_match(noise.channel(0), noise.channel(0).first(1000), -3000, 100);
    EXPECT_EQ(match.offset, 0);
    EXPECT_DOUBLE_EQ(similarity_at(noise.channel(0), noise.channel(0).first(1000), -5000), 0.0);
}

TEST(Alignment, UnrelatedNoiseScoresNearZero) {
    const Audio first = make_noise(4096, 1, 1, 0.1);
    const Audio second = make_noise(4096, 1, 2, 0.1);
    EXPECT_LT(std::abs(similarity_at(first.channel(0), second.channel(0), 0)), 0.1);
}

TEST(Alignment, ToneShareTellsATonefromNoise) {
    const Audio tone = make_tones(22050, {440.0}, 0.3);
    const Audio noise = make_noise(22050, 1, 3, 0.1);
    EXPECT_GT(tone_share(tone.channel(0), 440.0, SAMPLE_RATE), 0.99);
    EXPECT_LT(tone_share(tone.channel(0), 660.0, SAMPLE_RATE), 0.01);
    EXPECT_LT(tone_share(noise.channel(0), 440.0, SAMPLE_RATE), 0.01);
}

// recording[m] = sum of gain × signal[m - lag] over the copies.
Audio copies_of(const Audio& signal, const std::vector<std::pair<long, float>>& copies) {
    Audio recording;
    recording.channels.assign(1, std::vector<float>(signal.channels[0].size(), 0.0f));
    for (const auto& [lag, gain] : copies) {
        for (long m = lag; m < signal.frames(); ++m) {
            recording.channels[0][m] += gain * signal.channels[0][m - lag];
        }
    }
    return recording;
}

TEST(OutputAnalysis, MeasuresTheLagOfADelayedCopy) {
    const Audio signal = make_noise(40000, 1, 5, 0.1);
    const long lag = 7777;
    const Audio recording = copies_of(signal, {{lag, 1.0f}});
    const LagMatch found = find_lag(signal, recording, {0, 20000, 4096}, 0, 15000);
    EXPECT_EQ(found.lag, lag);
    EXPECT_NEAR(score_at_lag(signal, recording, {0, 30000, 2048}, lag), 1.0, 1e-6);
    // The first window on the hop grid that reaches the copy.
    EXPECT_EQ(first_window_reaching(signal, recording, 0, 0, 40000, 1024, 256, lag, 0.99),
              std::optional<long>(6912));
}

TEST(OutputAnalysis, CoverageCountsWindowsNearTheLagAndListsTheOthers) {
    const Audio signal = make_noise(40000, 1, 9, 0.1);
    Audio recording = copies_of(signal, {{1000, 1.0f}});
    // A latency step of one block within the slack still counts; a silent gap does not.
    std::copy(signal.channels[0].begin() + 19000, signal.channels[0].end() - 2024,
              recording.channels[0].begin() + 21024);
    std::fill(recording.channels[0].begin() + 30000, recording.channels[0].begin() + 32000, 0.0f);
    const Coverage coverage =
        coverage_near_lag(signal, recording, 0, {2000, 38000, 2000, 2000}, 1000, 3000, 0.9);
    EXPECT_EQ(coverage.windows, 18);
    EXPECT_EQ(coverage.misses, (std::vector<long>{20000, 30000}));
}

TEST(OutputAnalysis, FindsBothCopiesHalfwayThroughACrossfade) {
    const Audio signal = make_noise(60000, 1, 13, 0.1);
    const Audio recording = copies_of(signal, {{500, 0.5f}, {20500, 0.5f}});
    const auto copies =
        find_two_copies(signal, recording, {25000, 40000, 4096, 1024}, 600, 20400, 300, 0.4);
    ASSERT_TRUE(copies.has_value());
    EXPECT_EQ(copies->first.lag, 500);
    EXPECT_EQ(copies->second.lag, 20500);
    EXPECT_NEAR(copies->first.score, std::sqrt(0.5), 0.05);
    // Given the exact lags, the same answer.
    const auto exact =
        find_two_copies(signal, recording, {25000, 40000, 4096, 1024}, 500, 20500, 300, 0.4);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->second.lag - exact->first.lag, 20000);
    EXPECT_FALSE(find_two_copies(signal, copies_of(signal, {{500, 1.0f}}),
                                 {25000, 40000, 4096, 1024}, 600, 20400, 300, 0.4)
                     .has_value());
}

}  // namespace
}  // namespace velmora::e2e
