// START DELAY and DUMP frame by frame: the fade-out, the filler, the entry
// into the delay, the delayed playout and the crossfade back to live.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/audio_processor.h"
#include "engine/engine_resources.h"
#include "engine_test_support.h"

namespace velmora {
namespace {

using Access = AudioProcessorTestAccess;
using testing::CallbackRecorder;
using testing::constant_block;
using testing::run_block;
using testing::STATION;
using Events = std::vector<std::string>;

// Every frame is traceable: input frame n holds ±(n + 1) / 2^20 and filler
// frame k holds ∓(k + 1) / 2^20 (left, right), all exact in float.
constexpr float UNIT = 1.0f / 1048576.0f;

float input_value(long n, std::size_t channel) {
    const float x = static_cast<float>(n + 1) * UNIT;
    return channel == 0 ? x : -x;
}

float filler_value(std::size_t k, std::size_t channel) {
    return -input_value(static_cast<long>(k), channel);
}

// Feeds consecutively numbered input blocks to an engine.
class Feeder {
  public:
    Feeder(AudioProcessor& engine, std::size_t block) : engine_(engine), block_(block) {}

    AudioBlock next() {
        const long first = fed_;
        const AudioBlock input =
            testing::make_block(block_, 2, [first](std::size_t f, std::size_t c) {
                return input_value(first + static_cast<long>(f), c);
            });
        fed_ += static_cast<long>(block_);
        return run_block(engine_, input);
    }
    long fed() const { return fed_; }

  private:
    AudioProcessor& engine_;
    std::size_t block_;
    long fed_ = 0;
};

std::shared_ptr<const AudioBlock> traceable_filler(std::size_t frames) {
    return std::make_shared<const AudioBlock>(testing::make_block(
        frames, 2, [](std::size_t k, std::size_t c) { return filler_value(k, c); }));
}

struct TimelineCase {
    const char* name;
    int sample_rate;
    int block_size;
    double fade_duration;
    double delay_seconds;
    std::size_t filler_frames;
    // Hand-worked landmarks, blocks counted from 1 after begin_delay.
    int last_faded_block;  // 0 without a fade
    int last_faded_frame;
    int armed_block;  // the block in which the delay begins
    int entry_frame;  // its first delayed frame (block_size: none in that block)
};

class DelayTimeline : public ::testing::TestWithParam<TimelineCase> {};

// Output frame t after begin_delay (t counted over blocks): the input faded
// by gain t while t < F, then filler frame t − F while t < F + P, then the
// input that arrived buffer_samples − block_size frames before.
TEST_P(DelayTimeline, FadeFillerAndDelayFollowFrameExactly) {
    const TimelineCase& c = GetParam();
    CallbackRecorder recorder;
    AudioProcessor engine({.sample_rate = c.sample_rate,
                           .block_size = c.block_size,
                           .fade_duration = c.fade_duration,
                           .record_seconds = 1},
                          recorder.callbacks());
    engine.set_filler(traceable_filler(c.filler_frames), c.delay_seconds);
    engine.setup_resources(2, c.delay_seconds);
    const auto block = static_cast<std::size_t>(c.block_size);
    Feeder feeder(engine, block);
    for (int warm_up = 0; warm_up < 3; ++warm_up) {
        feeder.next();
    }
    ASSERT_EQ(engine.begin_delay(), std::nullopt);
    recorder.take();

    const Ramp ramp = *Access::fade_out_ramp(engine);
    const long fade = static_cast<long>(ramp.size());
    const long filler = static_cast<long>(c.filler_frames);
    const long lag = static_cast<long>(Access::buffer_samples(engine)) - c.block_size;
    const long start = feeder.fed();
    // The landmarks agree with the frame law.
    if (c.last_faded_block > 0) {
        EXPECT_EQ((c.last_faded_block - 1) * c.block_size + c.last_faded_frame, fade - 1);
    }
    EXPECT_EQ((c.armed_block - 1) * c.block_size + c.entry_frame, fade + filler);

    for (int b = 1; b <= c.armed_block + 1; ++b) {
        const AudioBlock out = feeder.next();
        for (std::size_t i = 0; i < block; ++i) {
            const long t = (b - 1) * c.block_size + static_cast<long>(i);
            for (std::size_t ch = 0; ch < 2; ++ch) {
                float expected;
                if (t < fade) {
                    expected = input_value(start + t, ch) * ramp[static_cast<std::size_t>(t)];
                } else if (t < fade + filler) {
                    expected = filler_value(static_cast<std::size_t>(t - fade), ch);
                } else {
                    const long source = start + t - lag;
                    expected = source < 0 ? 0.0f : input_value(source, ch);
                }
                ASSERT_EQ(out.at(i, ch), expected)
                    << c.name << ": block " << b << " frame " << i << " channel " << ch;
            }
        }
        if (b == c.last_faded_block && fade > 1) {
            EXPECT_EQ(out.at(static_cast<std::size_t>(c.last_faded_frame), 0), 0.0f) << c.name;
        }
        EXPECT_EQ(recorder.take(), b == c.armed_block ? Events{"armed true"} : Events{})
            << c.name << ": block " << b;
        // A fade that ends exactly with a block hands over to the filler in the next one.
        const int expected_state = b >= c.armed_block        ? AudioState::DELAY_ACTIVE
                                   : b * c.block_size > fade ? AudioState::ENTERING_DELAY
                                                             : AudioState::FADING_OUT_TO_DELAY;
        EXPECT_EQ(Access::state(engine), expected_state) << c.name << ": block " << b;
    }
    EXPECT_EQ(Access::filler_read_position(engine), 0u) << "rewound for the next START DELAY";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DelayTimeline,
    ::testing::Values(
        // The station: fade ends at block 44 frame 67, the delay at block 345 frame 544.
        TimelineCase{"station", 44100, 1024, 1.0, 7.0, 308700, 44, 67, 345, 544},
        // 1000 Hz, 100-frame blocks: the fade ends with block 10 and the filler with block 30,
        // so block 30 is all filler and block 31 all delayed.
        TimelineCase{"aligned", 1000, 100, 1.0, 2.0, 2000, 10, 99, 30, 100},
        // 2048 gains in 1024-frame blocks: two faded blocks, the filler from block 3 frame 0.
        TimelineCase{"two fade blocks", 1024, 1024, 2.0, 3.0, 1500, 2, 1023, 4, 476},
        // No fade: the filler starts at block 1 frame 0.
        TimelineCase{"no fade", 1000, 100, 0.0, 1.0, 250, 0, 0, 3, 50},
        // A filler of no frames: the delay starts where the fade ends ...
        TimelineCase{"empty filler", 1000, 100, 0.25, 1.0, 0, 3, 49, 3, 50},
        // ... or with the next block when the fade ends with a block.
        TimelineCase{"empty filler, aligned fade", 1000, 100, 0.5, 1.0, 0, 5, 99, 6, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(DelayActive, AnImpulseComesOutOneBlockLessThanTheDelayLater) {
    AudioProcessor engine(STATION);
    engine.setup_resources(2, 7.0);
    Access::set_state(engine, AudioState::DELAY_ACTIVE);
    const long impulse_at = 5000;
    const long expected_at = impulse_at + 307'676;
    for (long first = 0; first <= expected_at + 1024; first += 1024) {
        AudioBlock input(1024, 2);
        if (impulse_at >= first && impulse_at < first + 1024) {
            input.at(static_cast<std::size_t>(impulse_at - first), 0) = 1.0f;
        }
        const AudioBlock out = run_block(engine, input);
        for (std::size_t i = 0; i < 1024; ++i) {
            const bool here = first + static_cast<long>(i) == expected_at;
            ASSERT_EQ(out.at(i, 0), here ? 1.0f : 0.0f) << "output frame " << first + i;
            ASSERT_EQ(out.at(i, 1), 0.0f);
        }
    }
}

// Whether every input frame comes out exactly `delay - block` frames later
// (the traceable input values), over enough blocks to wrap the ring.
bool delay_is_held_exactly(std::size_t delay_frames) {
    AudioProcessor engine(STATION);
    engine.setup_resources(2, static_cast<double>(delay_frames) / 44100);
    if (Access::buffer_samples(engine) != delay_frames) {
        ADD_FAILURE() << "the delay did not reach the engine as " << delay_frames << " frames";
        return false;
    }
    Access::set_state(engine, AudioState::DELAY_ACTIVE);
    const long lag = static_cast<long>(delay_frames) - 1024;
    for (long first = 0; first < 20 * 1024; first += 1024) {
        AudioBlock input(1024, 2);
        for (std::size_t i = 0; i < 1024; ++i) {
            for (std::size_t c = 0; c < 2; ++c) {
                input.at(i, c) = input_value(first + static_cast<long>(i), c);
            }
        }
        const AudioBlock out = run_block(engine, input);
        for (std::size_t i = 0; i < 1024; ++i) {
            const long source = first + static_cast<long>(i) - lag;
            const float expected = source >= 0 ? input_value(source, 0) : 0.0f;
            if (out.at(i, 0) != expected) {
                return false;
            }
        }
    }
    return true;
}

// The shortest delay the engine holds is one block: shorter, and a block's
// read reaches past what has been written into stale ring frames.
TEST(DelayActive, TheShortestExactDelayIsOneBlock) {
    ASSERT_EQ(min_delay_frames(STATION.block_size), 1024u);
    EXPECT_TRUE(delay_is_held_exactly(1024));
    EXPECT_TRUE(delay_is_held_exactly(1025));
    EXPECT_TRUE(delay_is_held_exactly(3000));
    EXPECT_FALSE(delay_is_held_exactly(1000));
    EXPECT_FALSE(delay_is_held_exactly(441));
}

// DUMP at the station: 43 crossfaded blocks, then block 44 ends the crossfade
// at frame 67 and is live from frame 68.
TEST(ReturnCrossfade, MovesFromDelayedToLiveFrameExactly) {
    CallbackRecorder recorder;
    AudioProcessor engine(STATION, recorder.callbacks());
    engine.setup_resources(2, 7.0);
    Access::set_state(engine, AudioState::DELAY_ACTIVE);
    Feeder feeder(engine, 1024);
    while (feeder.fed() < 320'000) {
        feeder.next();
    }
    ASSERT_TRUE(engine.cancel_delay());
    recorder.take();
    const Ramp ramp = *Access::fade_in_ramp(engine);
    const long lag = 307'676;
    const long start = feeder.fed();
    for (int b = 1; b <= 45; ++b) {
        const AudioBlock out = feeder.next();
        for (std::size_t i = 0; i < 1024; ++i) {
            const long t = (b - 1) * 1024 + static_cast<long>(i);
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const float x = input_value(start + t, ch);
                const float d = input_value(start + t - lag, ch);
                float expected = x;
                if (t < 44'100) {
                    const float g = ramp[static_cast<std::size_t>(t)];
                    expected = x * g + d * (1.0f - g);
                }
                ASSERT_EQ(out.at(i, ch), expected) << "block " << b << " frame " << i;
            }
        }
        if (b == 1) {
            EXPECT_EQ(out.at(0, 0), input_value(start - lag, 0)) << "starts exactly delayed";
        }
        if (b == 44) {
            EXPECT_EQ(out.at(67, 0), input_value(start + 44'099, 0)) << "ends exactly live";
        }
        EXPECT_EQ(recorder.take(), b == 44 ? Events{"status "} : Events{}) << "block " << b;
        EXPECT_EQ(Access::state(engine),
                  b < 44 ? AudioState::FADING_TO_REALTIME : AudioState::PASSTHROUGH);
    }
    EXPECT_EQ(Access::fade_progress(engine), 0u);
}

TEST(ReturnCrossfade, WithoutARampGoesLiveAtOnce) {
    CallbackRecorder recorder;
    AudioProcessor engine(
        {.sample_rate = 1000, .block_size = 100, .fade_duration = 0.0, .record_seconds = 1},
        recorder.callbacks());
    engine.setup_resources(2, 1.0);
    recorder.take();
    Access::set_state(engine, AudioState::FADING_TO_REALTIME);
    const AudioBlock input = constant_block(100, 2, 0.3f);
    EXPECT_EQ(run_block(engine, input).samples(), input.samples());
    EXPECT_EQ(recorder.take(), (Events{"status "}));
    EXPECT_EQ(Access::state(engine), AudioState::PASSTHROUGH);
}

// 1000 Hz, 100-frame blocks: the filler is taken away while the delay is being built.
class FillerRemoved : public ::testing::Test {
  protected:
    void start(double fade_duration) {
        engine.emplace(EngineSettings{.sample_rate = 1000,
                                      .block_size = 100,
                                      .fade_duration = fade_duration,
                                      .record_seconds = 1},
                       recorder.callbacks());
        engine->set_filler(traceable_filler(5000), 2.0);
        engine->setup_resources(2, 2.0);
        ASSERT_EQ(engine->begin_delay(), std::nullopt);
        recorder.take();
    }
    AudioBlock block() { return run_block(*engine, input); }

    CallbackRecorder recorder;
    std::optional<AudioProcessor> engine;
    const AudioBlock input = constant_block(100, 2, 0.5f);
};

TEST_F(FillerRemoved, DuringThePlayoutReturnsToLiveAtFullLevel) {
    start(0.0);
    block();
    ASSERT_EQ(Access::state(*engine), AudioState::ENTERING_DELAY);
    engine->set_filler(nullptr, 2.0);
    EXPECT_EQ(block().samples(), input.samples());
    EXPECT_EQ(Access::state(*engine), AudioState::PASSTHROUGH);
    EXPECT_EQ(recorder.take(), (Events{"armed false", "reset"}));
}

TEST_F(FillerRemoved, DuringTheFadeTheFadeEndsInSilenceThenLive) {
    // A fade of 250 gains ends inside block 3; one of 200 ends with block 2.
    for (const auto& [fade, silent_from] : {std::pair{0.25, 50}, std::pair{0.2, 0}}) {
        start(fade);
        block();
        engine->set_filler(nullptr, 2.0);
        block();
        const AudioBlock third = block();
        for (std::size_t i = static_cast<std::size_t>(silent_from); i < 100; ++i) {
            ASSERT_EQ(third.at(i, 0), 0.0f) << fade << " frame " << i;
        }
        EXPECT_EQ(Access::state(*engine), AudioState::ENTERING_DELAY) << fade;
        EXPECT_TRUE(recorder.take().empty()) << fade;
        EXPECT_EQ(block().samples(), input.samples()) << fade;
        EXPECT_EQ(Access::state(*engine), AudioState::PASSTHROUGH) << fade;
        EXPECT_EQ(recorder.take(), (Events{"armed false", "reset"})) << fade;
    }
}

TEST_F(FillerRemoved, BeforeAFadeWithoutGainsGoesStraightToTheDelay) {
    start(0.0);
    engine->set_filler(nullptr, 2.0);
    block();
    EXPECT_EQ(Access::state(*engine), AudioState::DELAY_ACTIVE);
    EXPECT_EQ(recorder.take(), (Events{"armed true"}));
}

}  // namespace
}  // namespace velmora
