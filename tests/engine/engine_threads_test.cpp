// The engine under its real threading: blocks on an audio thread while the
// GUI thread sends commands and a writer thread takes Audit Trail snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/audio_processor.h"
#include "engine_test_support.h"

namespace velmora {
namespace {

using testing::make_block;

// Three threads share one engine: the audio thread runs blocks and the writer takes snapshots
// until `stop`, while the test thread cycles through the commands. The workers only count what
// goes wrong, and the counts are checked after both joins. setup_resources has to run before the
// writer starts, because an engine without it has no recording to snapshot.
TEST(EngineThreads, CommandsAndSnapshotsInterleaveWithBlocksSafely) {
    std::atomic<int> armed_reports{0};
    AudioProcessor engine(
        {.sample_rate = 1000, .block_size = 64, .fade_duration = 0.05, .record_seconds = 2},
        {.on_dump_armed = [&](bool) { ++armed_reports; }, .on_status = {}, .on_delay_reset = {}});
    const auto filler = std::make_shared<const AudioBlock>(
        make_block(200, 2, [](std::size_t f, std::size_t) { return f % 2 ? -0.4f : 0.4f; }));
    engine.set_filler(filler, 0.3);
    engine.setup_resources(2, 0.3);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> bad_samples{0};
    std::thread audio([&] {
        const AudioBlock input = make_block(64, 2, [](std::size_t f, std::size_t c) {
            return 0.5f * std::sin(0.1f * static_cast<float>(f + c));
        });
        AudioBlock output(64, 2);
        while (!stop) {
            engine.process_block(input.view(), output.view());
            for (float sample : output.samples()) {
                // The negated comparison also counts NaN as bad, since NaN fails `<=`. Input peaks
                // at 0.5 and filler at 0.4, so even their plain sum of 0.9 stays in range.
                if (!(std::fabs(sample) <= 1.0f)) {
                    ++bad_samples;
                }
            }
            ++blocks;
        }
    });
    std::atomic<long> bad_snapshots{0};
    std::thread writer([&] {
        while (!stop) {
            const auto snapshot = engine.snapshot_audit();
            // 2 seconds at 1000 Hz give 2000 frames, whichever delay was set up last.
            if (!snapshot || snapshot->frames() != 2000 || snapshot->channels() != 2) {
                ++bad_snapshots;
            }
        }
    });

    for (int i = 0; i < 3000; ++i) {
        switch (i % 9) {
            case 0:
                engine.set_filler(filler, 0.3);
                break;
            case 1:
                engine.begin_delay();
                break;
            case 2:
                engine.can_dump();
                break;
            case 3:
                engine.cancel_delay();
                break;
            case 4:
                // EXPECT rather than ASSERT: returning here would destroy threads that are still
                // joinable, which terminates the program.
                EXPECT_GE(engine.meter_snapshot().output_levels.size(), 2u);
                break;
            case 5:
                // Here i is 5, 14, 23 and so on, so odd and even alternate: delay 0.0, then 0.3.
                engine.setup_resources(2, i % 2 == 0 ? 0.3 : 0.0);
                break;
            case 6:
                engine.reset_state();
                break;
            case 7:
                engine.setup_resources(2, 0.3);
                break;
            default:
                std::this_thread::yield();
                break;
        }
    }
    // Let the audio thread run blocks in the last configuration too.
    const long seen = blocks;
    // One block may already be running when `seen` is read, so ten more leave at least nine that
    // began after the last command.
    while (blocks < seen + 10) {
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    writer.join();

    EXPECT_EQ(bad_samples, 0);
    EXPECT_EQ(bad_snapshots, 0);
    EXPECT_GT(armed_reports, 0);
}

}  // namespace
}  // namespace velmora
