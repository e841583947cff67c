// What one audio block costs the engine in each state, against a baseline of
// five memcpys of the block (two ring writes, the delayed read, the output and
// the level pass), and how long an Audit Trail snapshot holds the engine lock.
// The ratios come from one run, so the machine's load weighs on both sides.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "baseline_reporter.h"
#include "engine/audio_processor.h"
#include "engine/ring_ops.h"

namespace velmora {
namespace {

constexpr std::size_t BLOCK = 1024;
constexpr EngineSettings STATION{
    .sample_rate = 44100, .block_size = 1024, .fade_duration = 1.0, .record_seconds = 60};
constexpr double DELAY_SECONDS = 7.0;

AudioBlock tone_block(std::size_t frames, std::size_t channels) {
    AudioBlock block(frames, channels);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            block.at(f, c) = 0.5f * std::sin(0.0625f * static_cast<float>(f) + c);
        }
    }
    return block;
}

// The station hands the engine a stereo filler, whatever the stream's channels.
std::shared_ptr<const AudioBlock> stereo_filler(std::size_t frames) {
    return std::make_shared<const AudioBlock>(tone_block(frames, 2));
}

// An engine with one input block and one output block of `channels`.
struct Rig {
    Rig(std::size_t channels, const EngineSettings& settings)
        : engine(settings), input(tone_block(BLOCK, channels)), output(BLOCK, channels) {}

    void block() {
        engine.process_block(input.view(), output.view());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    void blocks(int count) {
        for (int i = 0; i < count; ++i) {
            block();
        }
    }

    AudioProcessor engine;
    AudioBlock input;
    AudioBlock output;
};

std::size_t channels_of(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

void BM_MemcpyBaseline(benchmark::State& state) {
    const AudioBlock source = tone_block(BLOCK, channels_of(state));
    AudioBlock targets[5];
    for (AudioBlock& target : targets) {
        target = AudioBlock(BLOCK, channels_of(state));
    }
    const std::size_t bytes = source.samples().size() * sizeof(float);
    for (auto _ : state) {
        for (AudioBlock& target : targets) {
            std::memcpy(target.data(), source.data(), bytes);
        }
        benchmark::DoNotOptimize(targets[0].data());
        benchmark::ClobberMemory();
    }
}

void BM_BlockPassthrough(benchmark::State& state) {
    Rig rig(channels_of(state), STATION);
    rig.engine.setup_resources(static_cast<int>(channels_of(state)), DELAY_SECONDS);
    for (auto _ : state) {
        rig.block();
    }
}

// No fade, so the filler starts with the first block; a 30-second filler is
// restarted every 1000 blocks (at 1291 it would end), which costs two lock
// round trips per 1000 blocks.
void BM_BlockFillerPlayout(benchmark::State& state) {
    Rig rig(channels_of(state),
            {.sample_rate = 44100, .block_size = 1024, .fade_duration = 0.0, .record_seconds = 60});
    rig.engine.set_filler(stereo_filler(30 * 44100), 30.0);
    rig.engine.setup_resources(static_cast<int>(channels_of(state)), 30.0);
    rig.engine.begin_delay();
    int played = 0;
    for (auto _ : state) {
        if (++played == 1000) {
            played = 0;
            rig.engine.reset_state(false);
            rig.engine.begin_delay();
        }
        rig.block();
    }
}

// An empty filler: after the 44-block fade-out the engine stays delayed.
void BM_BlockDelayActive(benchmark::State& state) {
    Rig rig(channels_of(state), STATION);
    rig.engine.set_filler(stereo_filler(0), DELAY_SECONDS);
    rig.engine.setup_resources(static_cast<int>(channels_of(state)), DELAY_SECONDS);
    rig.engine.begin_delay();
    rig.blocks(50);
    for (auto _ : state) {
        rig.block();
    }
}

// A 30-second fade keeps the crossfade running for 1291 blocks; every 1000
// blocks the delay is rebuilt and dumped again with the clock stopped.
void BM_BlockCrossfade(benchmark::State& state) {
    Rig rig(
        channels_of(state),
        {.sample_rate = 44100, .block_size = 1024, .fade_duration = 30.0, .record_seconds = 60});
    rig.engine.set_filler(stereo_filler(0), DELAY_SECONDS);
    rig.engine.setup_resources(static_cast<int>(channels_of(state)), DELAY_SECONDS);
    const auto dump_from_delay = [&rig] {
        rig.engine.reset_state(false);
        rig.engine.begin_delay();
        rig.blocks(1300);
        rig.engine.cancel_delay();
    };
    dump_from_delay();
    int played = 0;
    for (auto _ : state) {
        if (++played == 1000) {
            played = 0;
            state.PauseTiming();
            dump_from_delay();
            state.ResumeTiming();
        }
        rig.block();
    }
}

// The work snapshot_audit does while it holds the engine lock: one copy of a
// stereo 60-second ring into a block allocated beforehand.
void BM_SnapshotLockHeld(benchmark::State& state) {
    AudioBlock ring = tone_block(60 * 44100, 2);
    AudioBlock copy(ring.frames(), ring.channels());
    for (auto _ : state) {
        copy_ring_oldest_first(ring, 1'000'000, copy);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

// The whole snapshot, allocation of the copy included (outside the lock).
void BM_SnapshotAuditTotal(benchmark::State& state) {
    AudioProcessor engine(STATION);
    engine.setup_resources(2, DELAY_SECONDS);
    for (auto _ : state) {
        auto snapshot = engine.snapshot_audit();
        benchmark::DoNotOptimize(snapshot);
    }
}

BENCHMARK(BM_MemcpyBaseline)->Arg(2)->Arg(8);
BENCHMARK(BM_BlockPassthrough)->Arg(2)->Arg(8);
BENCHMARK(BM_BlockFillerPlayout)->Arg(2)->Arg(8);
BENCHMARK(BM_BlockDelayActive)->Arg(2)->Arg(8);
BENCHMARK(BM_BlockCrossfade)->Arg(2)->Arg(8);
BENCHMARK(BM_SnapshotLockHeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotAuditTotal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    // On a shared machine one long run of each benchmark catches whatever else
    // runs at that moment. Short repetitions in random order spread that over
    // every benchmark alike, and the table shows their medians; flags given on
    // the command line come later and win.
    std::vector<char*> arguments{argv[0]};
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char min_time[] = "--benchmark_min_time=0.1";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    arguments.insert(arguments.end(), {repetitions, interleaving, min_time, aggregates});
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    velmora::bench::BaselineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
