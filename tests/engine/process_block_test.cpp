// One block through the engine: recording, passthrough, input fitting, levels
// and the failure paths.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio_processor.h"
#include "engine_test_support.h"
#include "support/log_capture_test_support.h"

namespace velmora {
namespace {

using Access = AudioProcessorTestAccess;
using testing::CallbackRecorder;
using testing::constant_block;
using testing::LogCapture;
using testing::make_block;
using testing::run_block;
using testing::STATION;

// Frame f holds (f + 1) / 4096, negated on odd channels: frame 0 of a stereo block is 1/4096 and
// −1/4096. No sample is zero, so a dropped frame can't pass for silence, and the sign shows
// swapped channels. Dividing by a power of two keeps the values exact, which the == comparisons
// rely on. Even 1500 frames stay below run_block's prefill of 0.5, so a frame the engine left
// unwritten shows up.
AudioBlock ramp_block(std::size_t frames, std::size_t channels) {
    return make_block(frames, channels, [](std::size_t f, std::size_t c) {
        return static_cast<float>(f + 1) / 4096.0f * (c % 2 == 0 ? 1.0f : -1.0f);
    });
}

class ProcessBlock : public ::testing::Test {
  protected:
    // Gives the engine two-channel rings with a 7-second delay, then drops whatever callbacks the
    // setup caused, so that tests can expect an empty event list.
    void SetUp() override {
        engine.setup_resources(2, 7.0);
        recorder.take();
    }
    // The newest `frames` frames of the recording, oldest first.
    std::vector<float> recorded_tail(std::size_t frames) {
        // The snapshot is dereferenced unchecked, so this works only after setup_resources.
        // Samples are interleaved: 1024 stereo frames are the last 2048 floats.
        const auto snapshot = engine.snapshot_audit();
        const std::size_t total = snapshot->samples().size();
        return {snapshot->samples().end() - static_cast<long>(frames * snapshot->channels()),
                snapshot->samples().begin() + static_cast<long>(total)};
    }

    LogCapture log;
    // Must stay declared before the engine: the callbacks hold a pointer to this recorder, so it
    // has to be built first and destroyed last.
    CallbackRecorder recorder;
    AudioProcessor engine{STATION, recorder.callbacks()};
};

TEST_F(ProcessBlock, PassthroughOutputEqualsTheInputAndBothRingsRecordIt) {
    const AudioBlock input = ramp_block(1024, 2);
    EXPECT_EQ(run_block(engine, input).samples(), input.samples());
    EXPECT_EQ(recorded_tail(1024), input.samples());
    EXPECT_EQ(Access::write_position(engine), 1024u);
    EXPECT_EQ(Access::recording_write_pos(engine), 1024u);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(log.entries().empty());
}

// The output's frame count decides, not the input's: four input frames with a zero-frame output
// are neither recorded nor metered. The block before it puts the positions at 1024 and the level
// at 0.25, so a reset would show as well as an advance.
TEST_F(ProcessBlock, ABlockOfNoFramesTouchesNothing) {
    run_block(engine, constant_block(1024, 2, 0.25f));
    std::vector<float> untouched(8, 0.75f);
    const AudioBlock input = constant_block(4, 2, 0.5f);
    engine.process_block(input.view(), AudioView{untouched.data(), 0, 2});
    EXPECT_EQ(untouched, std::vector<float>(8, 0.75f));
    EXPECT_EQ(Access::write_position(engine), 1024u);
    EXPECT_EQ(Access::recording_write_pos(engine), 1024u);
    EXPECT_EQ(engine.meter_snapshot().input_level, 0.25);
    EXPECT_TRUE(recorder.events.empty());
}

// Without setup_resources there are no rings. That counts as a normal condition, so nothing is
// logged, unlike a ring write that fails.
TEST(ProcessBlockBeforeSetup, PlaysThroughAndRecordsNothing) {
    LogCapture log;
    AudioProcessor engine(STATION);
    const AudioBlock input = ramp_block(1024, 2);
    EXPECT_EQ(run_block(engine, input).samples(), input.samples());
    EXPECT_FALSE(engine.snapshot_audit());
    EXPECT_TRUE(log.entries().empty());
}

// Missing input is recorded as zeros rather than skipped, which keeps the recording in step with
// time. The 0.25 block first makes the level and the ring non-zero, so the zeros checked here must
// come from the second block.
TEST_F(ProcessBlock, AbsentInputIsSilenceEverywhere) {
    run_block(engine, constant_block(1024, 2, 0.25f));
    EXPECT_EQ(run_block(engine, std::nullopt, 1024, 2).samples(), std::vector<float>(2048, 0.0f));
    EXPECT_EQ(recorded_tail(1024), std::vector<float>(2048, 0.0f));
    EXPECT_EQ(engine.meter_snapshot().input_level, 0.0);
}

// Output 1024 × 2; whatever the input's shape, output and rings carry the fitted block.
TEST_F(ProcessBlock, InputOfAnotherShapeIsFittedToTheOutput) {
    struct Case {
        const char* name;
        std::size_t frames;
        std::size_t channels;
    };
    for (const Case& c : {Case{"mono", 1024, 1}, Case{"longer", 1500, 2}, Case{"shorter", 1000, 2},
                          Case{"more channels", 1024, 3}}) {
        const AudioBlock input = ramp_block(c.frames, c.channels);
        const AudioBlock output = run_block(engine, input.view(), 1024, 2);
        for (std::size_t f = 0; f < 1024; ++f) {
            for (std::size_t ch = 0; ch < 2; ++ch) {
                // Missing frames and channels become zeros and surplus ones are dropped. Mono
                // input therefore leaves channel 1 silent instead of being copied to it, and the
                // 1000-frame input leaves frames 1000 to 1023 silent.
                const bool present = f < c.frames && ch < c.channels;
                ASSERT_EQ(output.at(f, ch), present ? input.at(f, ch) : 0.0f)
                    << c.name << " frame " << f << " channel " << ch;
            }
        }
        EXPECT_EQ(recorded_tail(1024), output.samples()) << c.name;
    }
}

// The input level is one RMS over all channels: half the samples are 1 and half are 0, giving
// sqrt(0.5), about 0.707. Output levels are kept per channel, but a mono output is reported twice,
// so there are at least two entries.
TEST_F(ProcessBlock, LevelsOfInputAndEachOutputChannel) {
    run_block(engine,
              make_block(1024, 2, [](std::size_t, std::size_t c) { return c == 0 ? 1.0f : 0.0f; }));
    MeterSnapshot meters = engine.meter_snapshot();
    EXPECT_NEAR(meters.input_level, std::sqrt(0.5), 1e-12);
    EXPECT_EQ(meters.output_levels, (std::vector<double>{1.0, 0.0}));

    run_block(engine, constant_block(1024, 1, 0.25f));
    EXPECT_EQ(engine.meter_snapshot().output_levels, (std::vector<double>{0.25, 0.25}));

    run_block(engine, constant_block(1024, 6, 0.5f));
    EXPECT_EQ(engine.meter_snapshot().output_levels, std::vector<double>(6, 0.5));
}

// 9 matches no known state. The block must still play its input, and the state itself is put back
// to PASSTHROUGH without a callback.
TEST_F(ProcessBlock, UnknownStateFallsBackToPassthroughSilently) {
    Access::set_state(engine, 9);
    const AudioBlock input = ramp_block(1024, 2);
    EXPECT_EQ(run_block(engine, input).samples(), input.samples());
    EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH);
    EXPECT_TRUE(recorder.events.empty());
}

// Mono rings can't take a stereo block, so both writes fail. Each ring's failure is handled by
// itself, recording first, and one doesn't stop the other or the output. The messages come again
// with every block, and a failed write leaves its position at 0.
TEST(ProcessBlockRingFailure, LogsBothRingsEachBlockAndStillPlays) {
    LogCapture log;
    AudioProcessor engine(STATION);
    engine.setup_resources(1, 7.0);
    const AudioBlock input = ramp_block(1024, 2);
    for (int block = 0; block < 2; ++block) {
        EXPECT_EQ(run_block(engine, input).samples(), input.samples());
    }
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"recording ring write failed", "delay ring write failed",
                                        "recording ring write failed", "delay ring write failed"}));
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.level, "ERROR");
        EXPECT_TRUE(entry.has_failure()) << entry.message;
    }
    EXPECT_EQ(Access::write_position(engine), 0u);
    EXPECT_EQ(Access::recording_write_pos(engine), 0u);
}

// A callback that throws where the delay begins: the block goes out silent,
// the levels stay those of the block before, and the next block is delayed audio.
TEST(ProcessBlockFailure, ThrowingCallbackSilencesOnlyThatBlock) {
    LogCapture log;
    CallbackRecorder recorder;
    AudioProcessor engine(
        {.sample_rate = 1000, .block_size = 100, .fade_duration = 0.0, .record_seconds = 2},
        recorder.callbacks());
    // With an empty filler and no fade there is nothing to play first, so the block after
    // begin_delay goes straight to DELAY_ACTIVE.
    engine.set_filler(std::make_shared<const AudioBlock>(AudioBlock(0, 2)), 0.5);
    engine.setup_resources(2, 0.5);
    // Input frames 100k … 100k + 99 hold (k + 1) / 16.
    for (int k = 0; k < 5; ++k) {
        run_block(engine, constant_block(100, 2, static_cast<float>(k + 1) / 16.0f));
    }
    const MeterSnapshot before = engine.meter_snapshot();
    ASSERT_FALSE(engine.begin_delay());
    recorder.throw_on = "armed true";

    // "armed true" is reported from inside process_block, so the exception arises in the middle of
    // the block. By then the state has changed and the input is in the ring: six blocks of 100 put
    // the position at 600. The levels stay at 5/16 from the fifth block, since the failed one
    // never updates them.
    EXPECT_EQ(run_block(engine, constant_block(100, 2, 0.75f)).samples(),
              std::vector<float>(200, 0.0f));
    ASSERT_EQ(log.messages(), (std::vector<std::string>{"process_block failed"}));
    EXPECT_TRUE(log.entries().front().has_failure());
    EXPECT_EQ(Access::state(engine), AudioState::DELAY_ACTIVE);
    EXPECT_EQ(Access::filler_read_position(engine), 0u);
    const MeterSnapshot after = engine.meter_snapshot();
    EXPECT_EQ(after.input_level, before.input_level);
    EXPECT_EQ(after.output_levels, before.output_levels);
    EXPECT_EQ(Access::write_position(engine), 600u) << "the failed block was still recorded";

    // 500 frames of delay in 100-frame blocks: frames 600 … 699 play input 200 … 299.
    recorder.throw_on.clear();
    // The delay counts back from the end of the block just recorded: 700 − 500 = 200, so the third
    // input block (k = 2) plays, which holds 3/16.
    EXPECT_EQ(run_block(engine, constant_block(100, 2, 0.75f)).samples(),
              std::vector<float>(200, 3.0f / 16.0f));
}

}  // namespace
}  // namespace velmora
