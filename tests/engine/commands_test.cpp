// START DELAY, DUMP, reset, the DUMP hint, the Audit Trail snapshot and the meters.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio_processor.h"
#include "engine_test_support.h"

namespace velmora {
namespace {

using Access = AudioProcessorTestAccess;
using testing::CallbackRecorder;
using testing::constant_block;
using testing::make_block;
using testing::STATION;

using Events = std::vector<std::string>;

// Listed in the order a START DELAY and a later DUMP pass through them. Tests that loop over this
// array cover a new state only once it is added here.
const int ALL_STATES[] = {AudioState::PASSTHROUGH, AudioState::FADING_OUT_TO_DELAY,
                          AudioState::ENTERING_DELAY, AudioState::DELAY_ACTIVE,
                          AudioState::FADING_TO_REALTIME};

// Gives each test a station engine that is ready for START DELAY: a stereo filler, a 7-second
// delay and a ring to match. Tests then jump straight to a state through the access class instead
// of playing audio up to it.
class EngineCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.set_filler(std::make_shared<const AudioBlock>(constant_block(1000, 2, 0.5f)), 7.0);
        engine.setup_resources(2, 7.0);
        // Drops whatever the setup reported, so a test sees only events it caused itself.
        recorder.take();
    }
    // Puts the engine into `state` with fade_progress 100 and filler_read_position 200.
    void enter(int state) {
        Access::set_state(engine, state);
        // Both counters are nonzero and different, so a test can tell a counter that was rewound
        // to 0 from one that was left alone.
        Access::set_counters(engine, 100, 200);
        recorder.take();
    }

    // Must stay above `engine`: members are built in declaration order, and the engine's
    // initializer calls recorder.callbacks(). Destruction runs the other way, so the recorder also
    // outlives the engine.
    CallbackRecorder recorder;
    AudioProcessor engine{STATION, recorder.callbacks()};
};

TEST_F(EngineCommands, BeginDelayIsBusyOutsidePassthroughEvenWithoutFillerOrRing) {
    // This engine has neither filler nor ring, so an answer of "busy" instead of "filler" or
    // "buffer" proves that the state is checked first.
    AudioProcessor bare(STATION, recorder.callbacks());
    for (int state : ALL_STATES) {
        if (state == AudioState::PASSTHROUGH) {
            continue;
        }
        Access::set_state(bare, state);
        EXPECT_EQ(bare.begin_delay(), "busy") << state;
        EXPECT_EQ(Access::state(bare), state);
    }
    EXPECT_TRUE(recorder.events.empty());
}

// begin_delay returns the reason for a refusal, or nullopt once the fade has started. A missing
// length or filler both give "filler", and the "neither" case shows that this wins over the
// missing ring.
TEST(BeginDelayRefusals, TestsDelayAndFillerBeforeTheRing) {
    struct Case {
        const char* name;
        double delay_seconds;
        bool filler;
        bool ring;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"no delay length", 0.0, true, true, "filler"},
        {"no filler", 7.0, false, true, "filler"},
        {"neither", 0.0, false, false, "filler"},
        {"no delay ring", 7.0, true, false, "buffer"},
        {"everything present", 7.0, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        CallbackRecorder recorder;
        AudioProcessor engine(STATION, recorder.callbacks());
        // The ring length comes from this call and the delay length from set_filler, which lets a
        // case have one without the other.
        engine.setup_resources(2, c.ring ? 7.0 : 0.0);
        engine.set_filler(
            c.filler ? std::make_shared<const AudioBlock>(constant_block(10, 2, 0.5f)) : nullptr,
            c.delay_seconds);
        recorder.take();
        EXPECT_EQ(engine.begin_delay(), c.expected) << c.name;
        EXPECT_EQ(Access::state(engine),
                  c.expected ? AudioState::PASSTHROUGH : AudioState::FADING_OUT_TO_DELAY)
            << c.name;
        // Neither a refusal nor a start raises a callback; the caller learns the outcome from the
        // return value alone.
        EXPECT_TRUE(recorder.events.empty()) << c.name;
    }
}

TEST_F(EngineCommands, BeginDelayStartsTheFadeFromTheTopAndOnlyOnce) {
    testing::run_block(engine, constant_block(1024, 2, 0.1f));
    EXPECT_EQ(engine.begin_delay(), std::nullopt);
    EXPECT_EQ(Access::state(engine), AudioState::FADING_OUT_TO_DELAY);
    EXPECT_EQ(Access::fade_progress(engine), 0u);
    EXPECT_EQ(Access::filler_read_position(engine), 0u);
    // The first call has already left PASSTHROUGH, so a second one is refused and cannot restart
    // the fade.
    EXPECT_EQ(engine.begin_delay(), "busy");
    EXPECT_TRUE(recorder.events.empty());
}

// A running delay crossfades back to live, while one still being built drops to live at once, with
// a different status text. Where there is nothing to dump, the call returns false and changes
// nothing.
TEST_F(EngineCommands, CancelDelayByState) {
    struct Case {
        int from;
        bool result;
        int to;
        Events events;
    };
    const Case cases[] = {
        {AudioState::PASSTHROUGH, false, AudioState::PASSTHROUGH, {}},
        {AudioState::FADING_TO_REALTIME, false, AudioState::FADING_TO_REALTIME, {}},
        {AudioState::DELAY_ACTIVE,
         true,
         AudioState::FADING_TO_REALTIME,
         {"status DUMP! Returning to real-time...", "reset", "armed false"}},
        {AudioState::FADING_OUT_TO_DELAY,
         true,
         AudioState::PASSTHROUGH,
         {"status DUMP! Returned to real-time.", "reset", "armed false"}},
        {AudioState::ENTERING_DELAY,
         true,
         AudioState::PASSTHROUGH,
         {"status DUMP! Returned to real-time.", "reset", "armed false"}},
    };
    for (const Case& c : cases) {
        enter(c.from);
        const std::size_t fade_before = Access::fade_progress(engine);
        const std::size_t filler_before = Access::filler_read_position(engine);
        EXPECT_EQ(engine.cancel_delay(), c.result) << c.from;
        EXPECT_EQ(Access::state(engine), c.to) << c.from;
        EXPECT_EQ(recorder.take(), c.events) << c.from;
        if (!c.result) {
            EXPECT_EQ(Access::fade_progress(engine), fade_before) << c.from;
        } else {
            // The return crossfade uses the same counter as the fade-out, so it has to start again
            // from 0 and not from the 100 left by enter().
            EXPECT_EQ(Access::fade_progress(engine), 0u) << c.from;
        }
        // Only a return straight to live rewinds the filler.
        const bool rewinds = c.to == AudioState::PASSTHROUGH && c.result;
        // A dump from DELAY_ACTIVE leaves the position at 200. The refused PASSTHROUGH case also
        // ends in PASSTHROUGH without rewinding, which is why c.result is part of the condition.
        EXPECT_EQ(Access::filler_read_position(engine), rewinds ? 0u : filler_before) << c.from;
    }
}

TEST_F(EngineCommands, CancelDelayMidFadeReturnsToUnfadedLiveInput) {
    // An empty optional means no refusal, so false here says that the delay has started.
    ASSERT_FALSE(engine.begin_delay());
    // 20 blocks are 20480 frames, less than half of the station's 44100-gain fade, so the cancel
    // lands while the input is still being turned down.
    for (int i = 0; i < 20; ++i) {
        testing::run_block(engine, constant_block(1024, 2, 0.1f));
    }
    EXPECT_TRUE(engine.cancel_delay());
    const AudioBlock input = constant_block(1024, 2, 0.3f);
    EXPECT_EQ(testing::run_block(engine, input).samples(), input.samples());
}

// An event is recorded before its callback throws, so the list ends with the one that failed. The
// exception must not reach the caller, and the move to FADING_TO_REALTIME must not be undone.
TEST_F(EngineCommands, ThrowingCallbackInCancelSkipsTheRestButTheDumpStands) {
    struct Case {
        const char* throwing;
        Events events;
    };
    for (const Case& c : {Case{"status DUMP! Returning to real-time...",
                               {"status DUMP! Returning to real-time..."}},
                          Case{"reset", {"status DUMP! Returning to real-time...", "reset"}}}) {
        enter(AudioState::DELAY_ACTIVE);
        recorder.throw_on = c.throwing;
        EXPECT_TRUE(engine.cancel_delay());
        recorder.throw_on.clear();
        EXPECT_EQ(Access::state(engine), AudioState::FADING_TO_REALTIME);
        EXPECT_EQ(recorder.take(), c.events);
    }
}

// Unlike cancel_delay, a reset also acts in PASSTHROUGH and reports "armed false" before "reset".
TEST_F(EngineCommands, ResetStateReturnsToLiveFromEveryState) {
    for (int state : ALL_STATES) {
        enter(state);
        engine.reset_state();
        EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH);
        EXPECT_EQ(Access::fade_progress(engine), 0u);
        EXPECT_EQ(Access::filler_read_position(engine), 0u);
        EXPECT_EQ(recorder.take(), (Events{"armed false", "reset"})) << state;
    }
    enter(AudioState::DELAY_ACTIVE);
    // Passing false keeps the callbacks quiet, but the state still returns to live.
    engine.reset_state(false);
    EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(EngineCommands, ResetStateSwallowsACallbackFailureAndSkipsTheRest) {
    recorder.throw_on = "armed false";
    enter(AudioState::DELAY_ACTIVE);
    engine.reset_state();
    // "armed false" comes first, so its failure also suppresses "reset".
    EXPECT_EQ(recorder.take(), (Events{"armed false"}));
    EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH);
}

TEST_F(EngineCommands, ResetStateKeepsRingsAndRecordedAudio) {
    testing::run_block(engine, constant_block(1024, 2, 0.25f));
    engine.reset_state();
    EXPECT_EQ(Access::recording_write_pos(engine), 1024u);
    EXPECT_EQ(Access::write_position(engine), 1024u);
    // The snapshot runs oldest first, so the block just played sits at its very end.
    EXPECT_EQ(engine.snapshot_audit()->at(2'646'000 - 1, 0), 0.25f);
}

TEST_F(EngineCommands, CanDumpWhileTheDelayIsBeingBuiltOrRuns) {
    for (int state : ALL_STATES) {
        Access::set_state(engine, state);
        // These are the same three states in which cancel_delay returns true; during
        // FADING_TO_REALTIME the return to live is already under way.
        const bool expected = state == AudioState::FADING_OUT_TO_DELAY ||
                              state == AudioState::ENTERING_DELAY ||
                              state == AudioState::DELAY_ACTIVE;
        EXPECT_EQ(engine.can_dump(), expected) << state;
    }
}

// A 10 Hz engine with a 1-second recording ring (N = 10 frames) keeps the
// snapshot small enough to compare whole. Input frame n holds n + 1.
class AuditSnapshot : public ::testing::Test {
  protected:
    // Numbers frames on from the previous call and mirrors them with opposite sign on the right.
    // `fed` moves on only after the block is built, because the lambda reads it.
    void feed(std::size_t count) {
        const AudioBlock input = make_block(count, 2, [this](std::size_t f, std::size_t c) {
            const float x = static_cast<float>(fed + f + 1);
            return c == 0 ? x : -x;
        });
        testing::run_block(engine, input);
        fed += count;
    }
    // Snapshot channel 0 as a list.
    std::vector<float> left() {
        const auto snapshot = engine.snapshot_audit();
        // ASSERT_TRUE would not compile here, since it returns without a value and this function
        // returns a vector.
        EXPECT_TRUE(snapshot);
        std::vector<float> result;
        for (std::size_t f = 0; f < snapshot->frames(); ++f) {
            result.push_back(snapshot->at(f, 0));
            // Holds for silent frames too, because 0 and -0 compare equal.
            EXPECT_EQ(snapshot->at(f, 1), -snapshot->at(f, 0));
        }
        return result;
    }

    AudioProcessor engine{
        {.sample_rate = 10, .block_size = 2, .fade_duration = 0.0, .record_seconds = 1}};
    std::size_t fed = 0;
};

TEST_F(AuditSnapshot, IsNothingBeforeTheFirstSetup) {
    EXPECT_FALSE(engine.snapshot_audit());
}

TEST_F(AuditSnapshot, RunsOldestFirstWithSilenceWhereNothingWasRecorded) {
    // A delay of 0 still sets up the recording ring, so the snapshot exists and is silent.
    engine.setup_resources(2, 0.0);
    EXPECT_EQ(left(), std::vector<float>(10, 0.0f));
    feed(4);
    EXPECT_EQ(left(), (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
    // 13 frames into a ring of 10 overwrite the first three and leave the write position at 3, so
    // the oldest value left is 4.
    feed(9);
    EXPECT_EQ(left(), (std::vector<float>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    feed(7);  // write position back at 0: the ring as stored
    EXPECT_EQ(left(), (std::vector<float>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(AuditSnapshot, IsACopyThatLaterBlocksDoNotChange) {
    engine.setup_resources(2, 0.0);
    feed(5);
    const auto snapshot = engine.snapshot_audit();
    feed(5);
    // If the snapshot shared the ring, the second feed would turn these values into 10 and 5.
    EXPECT_EQ(snapshot->at(9, 0), 5.0f);
    EXPECT_EQ(snapshot->at(4, 0), 0.0f);
}

TEST_F(AuditSnapshot, ASecondSetupDropsTheRecordedInput) {
    engine.setup_resources(2, 0.0);
    // Ten frames fill the whole ring, so any leftover after the second setup would show.
    // reset_state, in contrast, keeps the recording.
    feed(10);
    engine.setup_resources(2, 0.0);
    EXPECT_EQ(left(), std::vector<float>(10, 0.0f));
}

TEST_F(EngineCommands, MeterSnapshotIsACopy) {
    testing::run_block(engine, make_block(1024, 2, [](std::size_t, std::size_t c) {
                           return c == 0 ? 1.0f : 0.0f;
                       }));
    MeterSnapshot first = engine.meter_snapshot();
    // The input level is one RMS over both channels, sqrt(0.5), while the output has one level per
    // channel. In PASSTHROUGH the output equals the input, hence 1 and 0.
    EXPECT_NEAR(first.input_level, std::sqrt(0.5), 1e-9);
    EXPECT_EQ(first.output_levels, (std::vector<double>{1.0, 0.0}));
    // Changes the caller's copy; a second snapshot must still show the measured 1.0.
    first.output_levels[0] = 42.0;
    EXPECT_EQ(engine.meter_snapshot().output_levels, (std::vector<double>{1.0, 0.0}));
}

}  // namespace
}  // namespace velmora
