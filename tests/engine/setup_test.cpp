// Building the engine's rings and ramps, and handing in the filler.
#include <gtest/gtest.h>

#include "engine/audio_processor.h"
#include "engine_test_support.h"

namespace velmora {
namespace {

using Access = AudioProcessorTestAccess;
using testing::CallbackRecorder;
using testing::constant_block;
using testing::STATION;

class EngineSetup : public ::testing::Test {
  protected:
    // The recorder comes before the engine because the engine's constructor takes its callbacks.
    // Members are destroyed in reverse order, so the engine is gone before the recorder it reports
    // to.
    CallbackRecorder recorder;
    AudioProcessor engine{STATION, recorder.callbacks()};
};

// A new engine has no rings, ramps or filler, so these pointers are null until they are set. The
// meters already give two output levels of 0.0 before a channel count is set, and construction
// reports no event.
TEST_F(EngineSetup, StartsWithoutRingsFillerOrRamps) {
    EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH);
    EXPECT_FALSE(Access::recording_buffer(engine));
    EXPECT_FALSE(Access::delay_buffer(engine));
    EXPECT_FALSE(Access::fade_out_ramp(engine));
    EXPECT_EQ(Access::filler(engine), nullptr);
    const MeterSnapshot meters = engine.meter_snapshot();
    EXPECT_EQ(meters.input_level, 0.0);
    EXPECT_EQ(meters.output_levels, (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(EngineSetup, SevenSecondStereoDelayAtStationSettings) {
    engine.setup_resources(2, 7.0);
    EXPECT_EQ(Access::channels(engine), 2);
    EXPECT_EQ(Access::delay_seconds(engine), 7.0);
    const auto recording = Access::recording_buffer(engine);
    ASSERT_TRUE(recording);
    // The recording ring holds 60 seconds: 60 * 44,100 = 2,646,000 frames.
    EXPECT_EQ(recording->frames(), 2'646'000u);
    EXPECT_EQ(recording->channels(), 2u);
    EXPECT_EQ(Access::recording_write_pos(engine), 0u);
    // 7 seconds make 7 * 44,100 = 308,700 frames of delay. The ring itself is two blocks of 1,024
    // longer, which gives 310,748.
    EXPECT_EQ(Access::buffer_samples(engine), 308'700u);
    EXPECT_EQ(Access::delay_buffer_len(engine), 310'748u);
    const auto delay = Access::delay_buffer(engine);
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->frames(), 310'748u);
    EXPECT_EQ(delay->channels(), 2u);
    EXPECT_EQ(std::count(delay->samples().begin(), delay->samples().end(), 0.0f),
              static_cast<long>(delay->samples().size()));
    EXPECT_EQ(Access::write_position(engine), 0u);
    const auto fade_out = Access::fade_out_ramp(engine);
    const auto fade_in = Access::fade_in_ramp(engine);
    ASSERT_TRUE(fade_out && fade_in);
    // One second of fade at 44,100 frames per second. The two ramps run in opposite directions,
    // and both reach their end values exactly.
    EXPECT_EQ(fade_out->size(), 44'100u);
    EXPECT_EQ(fade_out->front(), 1.0f);
    EXPECT_EQ(fade_out->back(), 0.0f);
    EXPECT_EQ(fade_in->front(), 0.0f);
    EXPECT_EQ(fade_in->back(), 1.0f);
    EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH);
    EXPECT_EQ(Access::fade_progress(engine), 0u);
    EXPECT_EQ(Access::filler_read_position(engine), 0u);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"armed false"}));
}

TEST_F(EngineSetup, NoPositiveChannelCountChangesNothing) {
    // Both counts are refused quietly: the call neither throws nor reports "armed false", and the
    // delay length stays at its initial 0.0.
    for (int channels : {0, -1}) {
        engine.setup_resources(channels, 7.0);
        EXPECT_EQ(Access::delay_seconds(engine), 0.0);
        EXPECT_FALSE(Access::recording_buffer(engine));
    }
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(EngineSetup, WithoutDelayOnlyTheRecordingRingIsBuiltAndTheWritePositionKept) {
    engine.setup_resources(2, 7.0);
    // One block moves the write position to 1,024, so the check below can tell a kept position
    // from one that was reset.
    testing::run_block(engine, constant_block(1024, 2, 0.1f));
    recorder.take();
    // A delay of 0.0 drops the delay ring and both ramps and zeroes their lengths, but leaves the
    // write position alone. A setup with a delay puts it back to 0, as the next test shows.
    engine.setup_resources(2, 0.0);
    EXPECT_TRUE(Access::recording_buffer(engine));
    EXPECT_FALSE(Access::delay_buffer(engine));
    EXPECT_FALSE(Access::fade_out_ramp(engine));
    EXPECT_FALSE(Access::fade_in_ramp(engine));
    EXPECT_EQ(Access::buffer_samples(engine), 0u);
    EXPECT_EQ(Access::delay_buffer_len(engine), 0u);
    EXPECT_EQ(Access::write_position(engine), 1024u);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"armed false"}));
}

TEST_F(EngineSetup, RestartsFromAnyStateWithSilentRings) {
    for (int state : {AudioState::FADING_OUT_TO_DELAY, AudioState::ENTERING_DELAY,
                      AudioState::DELAY_ACTIVE, AudioState::FADING_TO_REALTIME}) {
        engine.setup_resources(2, 7.0);
        testing::run_block(engine, constant_block(1024, 2, 0.1f));
        // The state is forced after a block of sound has gone in, so a setup that kept the old
        // state, positions or samples would be noticed.
        Access::set_state(engine, state);
        // Discards the events of the first setup, so the single "armed false" checked below can
        // only come from the second.
        recorder.take();
        engine.setup_resources(2, 7.0);
        EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH) << state;
        EXPECT_EQ(Access::write_position(engine), 0u);
        EXPECT_EQ(Access::recording_write_pos(engine), 0u);
        const auto snapshot = engine.snapshot_audit();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(std::count(snapshot->samples().begin(), snapshot->samples().end(), 0.0f),
                  static_cast<long>(snapshot->samples().size()));
        EXPECT_EQ(recorder.take(), (std::vector<std::string>{"armed false"}));
    }
}

TEST(EngineSetupRamps, FadeLengthIsTruncatedToWholeFrames) {
    struct Case {
        double fade_duration;
        std::vector<float> fade_out;
        std::vector<float> fade_in;
    };
    // The frame count is duration times rate, cut down to a whole number. 1.5 / 44,100 seconds
    // gives 1.5 frames, so one, and that one holds the start value: 1.0 going out, 0.0 coming in.
    // Two frames hold both ends. A zero duration still yields ramps, but empty ones, which is why
    // they can be dereferenced below.
    for (const Case& c : {Case{0.0, {}, {}}, Case{1.5 / 44100, {1.0f}, {0.0f}},
                          Case{2.0 / 44100, {1.0f, 0.0f}, {0.0f, 1.0f}}}) {
        AudioProcessor engine({.sample_rate = 44100,
                               .block_size = 1024,
                               .fade_duration = c.fade_duration,
                               .record_seconds = 1});
        engine.setup_resources(1, 1.0);
        EXPECT_EQ(*Access::fade_out_ramp(engine), c.fade_out) << c.fade_duration;
        EXPECT_EQ(*Access::fade_in_ramp(engine), c.fade_in) << c.fade_duration;
    }
}

// A failure while the new configuration is built must leave the old one whole:
// the recorded input, the delay ring and the fields that describe it.
TEST(EngineSetupFailure, LeavesTheRunningConfigurationUntouched) {
    CallbackRecorder recorder;
    AudioProcessor engine(
        {.sample_rate = 1000, .block_size = 100, .fade_duration = 1.0, .record_seconds = 2},
        recorder.callbacks());
    // 3 seconds at 1,000 frames per second are 3,000 frames; two blocks of 100 on top make the
    // 3,200 checked below.
    engine.setup_resources(2, 3.0);
    testing::run_block(engine, constant_block(100, 2, 0.25f));
    recorder.take();

    // 1e12 seconds would need 1e15 frames. The channel count also differs from the running one, so
    // a field stored before the failure would show.
    EXPECT_THROW(engine.setup_resources(1, 1e12), std::invalid_argument);

    EXPECT_EQ(Access::channels(engine), 2);
    EXPECT_EQ(Access::delay_seconds(engine), 3.0);
    EXPECT_EQ(Access::buffer_samples(engine), 3000u);
    EXPECT_EQ(Access::delay_buffer_len(engine), 3200u);
    EXPECT_EQ(Access::delay_buffer(engine)->frames(), 3200u);
    EXPECT_EQ(Access::write_position(engine), 100u);
    EXPECT_EQ(Access::recording_write_pos(engine), 100u);
    const auto snapshot = engine.snapshot_audit();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->channels(), 2u);
    // The snapshot ends with the newest frame. The ring holds 2 * 1,000 frames, so the last of the
    // 100 written ones is found at index 1999.
    EXPECT_EQ(snapshot->at(1999, 1), 0.25f);
    EXPECT_TRUE(recorder.events.empty());
}

// The ramps are built last; a negative fade fails only once the rings exist.
TEST(EngineSetupFailure, NegativeFadeFailsWithoutReplacingTheRecordedInput) {
    CallbackRecorder recorder;
    AudioProcessor engine(
        {.sample_rate = 1000, .block_size = 100, .fade_duration = -1.0, .record_seconds = 2},
        recorder.callbacks());
    engine.setup_resources(2, 0.0);  // no delay, so no ramps: this one succeeds
    testing::run_block(engine, constant_block(100, 2, 0.25f));
    recorder.take();

    // Asks for one channel while two are running: a recording ring swapped in before the ramps
    // failed would show a channel count of 1.
    EXPECT_THROW(engine.setup_resources(1, 2.0), std::invalid_argument);

    EXPECT_EQ(Access::channels(engine), 2);
    EXPECT_EQ(Access::delay_seconds(engine), 0.0);
    EXPECT_FALSE(Access::delay_buffer(engine));
    EXPECT_EQ(Access::delay_buffer_len(engine), 0u);
    EXPECT_EQ(Access::recording_buffer(engine)->channels(), 2u);
    EXPECT_EQ(engine.snapshot_audit()->at(1999, 0), 0.25f);
    EXPECT_TRUE(recorder.events.empty());
}

// The callback runs once the new rings are in place, so its exception does not undo the setup. The
// caller gets the error and the engine still has the new delay ring.
TEST(EngineSetupFailure, ThrowingDumpArmedCallbackReachesTheCallerAfterTheChanges) {
    CallbackRecorder recorder;
    recorder.throw_on = "armed false";
    AudioProcessor engine(STATION, recorder.callbacks());
    EXPECT_THROW(engine.setup_resources(2, 1.0), std::runtime_error);
    EXPECT_TRUE(Access::delay_buffer(engine));
}

TEST_F(EngineSetup, SetFillerSharesTheBlockAndKeepsTheDelayRing) {
    engine.setup_resources(2, 7.0);
    recorder.take();
    // A mono block of 10 frames is accepted although the engine runs in stereo. Comparing
    // addresses below shows that the block is shared, not copied.
    auto filler = std::make_shared<const AudioBlock>(constant_block(10, 1, 0.5f));
    engine.set_filler(filler, 5.0);
    EXPECT_EQ(Access::filler(engine), filler.get());
    // Only the stored number of seconds changes here. The ring keeps the 308,700 frames that
    // setup_resources gave it for 7 seconds.
    EXPECT_EQ(Access::delay_seconds(engine), 5.0);
    EXPECT_EQ(Access::filler_read_position(engine), 0u);
    EXPECT_EQ(Access::buffer_samples(engine), 308'700u);
    EXPECT_EQ(Access::delay_buffer_len(engine), 310'748u);
    engine.set_filler(nullptr, 0.0);
    EXPECT_EQ(Access::filler(engine), nullptr);
    // begin_delay answers with the name of what is missing, or with an empty result when it
    // starts, as in the next test. The filler is named here although the delay is 0.0 too.
    EXPECT_EQ(engine.begin_delay(), "filler");
    EXPECT_TRUE(recorder.events.empty());
}

TEST(EngineWithoutCallbacks, RunsEveryOperation) {
    AudioProcessor engine(STATION);
    engine.set_filler(std::make_shared<const AudioBlock>(constant_block(100, 2, 0.5f)), 1.0);
    engine.setup_resources(2, 1.0);
    EXPECT_FALSE(engine.begin_delay());
    // 50 blocks of 1,024 are 51,200 frames, more than the 44,100 of a one-second fade, so the fade
    // has time to end before the cancel. The second loop gives the way back the same time.
    for (int i = 0; i < 50; ++i) {
        testing::run_block(engine, constant_block(1024, 2, 0.1f));
    }
    EXPECT_TRUE(engine.cancel_delay());
    for (int i = 0; i < 50; ++i) {
        testing::run_block(engine, constant_block(1024, 2, 0.1f));
    }
    engine.reset_state();
    EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH);
}

}  // namespace
}  // namespace velmora
