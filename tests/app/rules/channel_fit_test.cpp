/*
 * Checks how a captured block is reshaped to an output block with other frame or channel counts.
 * Each table row fills an interleaved input by formula, runs the fit once and compares the whole
 * output buffer with literal values. A separate test passes no capture at all.
 */
#include "session/channel_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

struct FitCase {
    const char* name;
    std::size_t in_frames;
    std::size_t in_channels;
    std::size_t out_frames;
    std::size_t out_channels;
    // Expected output, frame by frame; the input sample (f, c) is f * 10 + c + 1.
    std::vector<float> expected;
};

TEST(FitCapturedBlock, ShapesTheCaptureToTheOutputBlock) {
    // For the mean row, frame 0 holds 1 and 2, giving 1.5, and frame 1 holds 11 and 12, giving
    // 11.5.
    const FitCase cases[] = {
        {"same shape", 2, 2, 2, 2, {1, 2, 11, 12}},
        {"mono to stereo", 2, 1, 2, 2, {1, 1, 11, 11}},
        {"stereo to mono is the mean", 2, 2, 2, 1, {1.5f, 11.5f}},
        {"three to two drops the third", 2, 3, 2, 2, {1, 2, 11, 12}},
        {"mono to three fills the first only", 1, 1, 1, 3, {1, 0, 0}},
        {"short capture ends in silence", 2, 1, 4, 1, {1, 11, 0, 0}},
        {"long capture is cut", 3, 1, 2, 1, {1, 11}},
        {"nothing captured", 0, 2, 2, 2, {0, 0, 0, 0}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> in(c.in_frames * c.in_channels);
        for (std::size_t f = 0; f < c.in_frames; ++f) {
            for (std::size_t ch = 0; ch < c.in_channels; ++ch) {
                in[f * c.in_channels + ch] = static_cast<float>(f * 10 + ch + 1);
            }
        }
        // No row expects -99, so an output sample that the call leaves unwritten fails the
        // comparison.
        std::vector<float> out(c.out_frames * c.out_channels, -99.0f);
        fit_captured_block(ConstAudioView{in.data(), c.in_frames, c.in_channels},
                           AudioView{out.data(), c.out_frames, c.out_channels});
        EXPECT_EQ(out, c.expected);
    }
}

TEST(FitCapturedBlock, AnAbsentCaptureIsSilence) {
    // Starts at 5 so that the zeros below can only come from the call.
    std::vector<float> out(8, 5.0f);
    fit_captured_block(std::nullopt, AudioView{out.data(), 4, 2});
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
}

}  // namespace
}  // namespace velmora
