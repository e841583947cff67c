// The real program end to end, as a station would run it: input and output on
// a sound server, a short filler, START DELAY clicked, DUMP by the space bar
// and by Left Ctrl + Right Ctrl. The scenario runs once for the suite; each
// test checks one behaviour on what it recorded.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "controls/signal_colours.h"
#include "e2e/alignment.h"
#include "e2e/delay_scenario.h"
#include "e2e/output_analysis.h"
#include "e2e/program_rig.h"
#include "e2e/work_folder.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;

// A stretch whose normalised correlation with the signal reaches this is a copy of it.
constexpr double COPY = 0.9;
// Halfway through a crossfade each copy scores about 0.7.
constexpr double HALF_COPY = 0.4;
// The measured delay may differ from the exact one by this much.
const long DELAY_TOLERANCE = frames_in(0.005);
// The return crossfade takes a second; the sound server adds its latency.
constexpr double LONGEST_RETURN_SECONDS = 1.5;
// A loaded machine makes the sound server drop or delay a block now and then,
// which moves the stream's latency by tens of milliseconds: stretches are
// checked near their lag by this much, and most of their windows must match.
const long LATENCY_SLACK = frames_in(0.15);
constexpr double LEAST_COVERAGE = 0.9;
const long LATENCY_WINDOW = 8192;
const long SCAN_WINDOW = 2048;
const long SCAN_HOP = 256;

// The lags of one delay cycle, measured once for all the tests.
struct CycleLags {
    LagMatch live_before;  // live audio before START DELAY: the stream's own latency
    LagMatch delayed;      // the delayed audio in the last two seconds before the DUMP
    LagMatch live_after;   // live audio from 1.3 s after the DUMP
    // Halfway through the return crossfade the output holds the live and the
    // delayed input at once; none when no stretch holds both.
    std::optional<TwoCopies> crossfade;
};

class LiveDelayEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<WorkFolder>();
        result_ =
            std::make_unique<ScenarioResult>(run_delay_scenario(VELMORA_BINARY, folder_->path()));
        if (run().error.empty()) {
            try {
                measure_lags();
            } catch (const std::exception& e) {
                measure_error_ = e.what();
            }
        }
    }
    static void TearDownTestSuite() {
        result_.reset();
        folder_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(run().error.empty())
            << "the scenario stopped early: " << run().error << program_output_once();
        ASSERT_TRUE(measure_error_.empty())
            << "the recording cannot be measured: " << measure_error_;
    }

    // The program's output, for the first failure that needs it only.
    static std::string program_output_once() {
        if (std::exchange(program_output_shown_, true)) {
            return {};
        }
        return "\n--- program output (tail) ---\n" + run().program_log_tail;
    }

    static const ScenarioResult& run() { return *result_; }
    static const Audio& signal() { return run().signal; }
    static const Audio& recording() { return run().recording; }
    static const DelayCycle& cycle_at(std::size_t cycle) { return run().cycles[cycle]; }
    static const CycleLags& lags(std::size_t cycle) { return lags_.at(cycle); }

    static std::string trigger_name(std::size_t cycle) {
        std::string name = cycle_at(cycle).trigger == DumpTrigger::SpaceBar
                               ? "space bar"
                               : "Left Ctrl + Right Ctrl";
        if (const auto rescue = cycle_at(cycle).rescue_dump_frame) {
            name += " (which did not dump: the run dumped by Left Ctrl + Right Ctrl " +
                    std::to_string(milliseconds_of(*rescue - cycle_at(cycle).dump_frame)) +
                    " ms later)";
        }
        return name;
    }

  private:
    // Each lag is taken from the first of a few stretches that holds a clean
    // copy. The live lag is searched from the player's start on for the first
    // cycle and near the one before for the next; the delayed lag up to 12 s beyond it.
    static void measure_lags() {
        long previous_live = -1;
        for (std::size_t cycle = 0; cycle < run().cycles.size(); ++cycle) {
            const DelayCycle& seen = cycle_at(cycle);
            CycleLags measured;
            // Stretches of LATENCY_WINDOW frames starting these many seconds from `anchor`.
            const auto stretches_at = [](long anchor, std::initializer_list<double> seconds) {
                std::vector<Stretch> found;
                for (const double offset : seconds) {
                    found.push_back({0, anchor + frames_in(offset), LATENCY_WINDOW});
                }
                return found;
            };
            const auto near = [](long lag) {
                return std::pair{lag - frames_in(0.25), lag + frames_in(0.25)};
            };
            const auto [live_min, live_max] =
                previous_live < 0 ? std::pair{std::max(0L, run().play_frame - frames_in(0.25)),
                                              run().play_frame + frames_in(2.5)}
                                  : near(previous_live);
            measured.live_before = find_lag_in_any(
                signal(), recording(), stretches_at(seen.start_frame, {-0.9, -1.2, -1.5}), live_min,
                live_max, COPY);
            const long live = measured.live_before.lag;
            measured.delayed = find_lag_in_any(signal(), recording(),
                                               stretches_at(seen.dump_frame, {-1.0, -1.4, -1.8}),
                                               live, live + frames_in(12.0), COPY);
            const auto [after_min, after_max] = near(live);
            measured.live_after = find_lag_in_any(signal(), recording(),
                                                  stretches_at(seen.dump_frame, {1.5, 1.3, 1.7}),
                                                  after_min, after_max, COPY);
            measured.crossfade = find_two_copies(
                signal(), recording(),
                {seen.dump_frame, seen.dump_frame + frames_in(2.0), 4096, 1024},
                measured.live_after.lag, measured.delayed.lag, LATENCY_SLACK, HALF_COPY);
            lags_.push_back(measured);
            previous_live = live;
        }
    }

    inline static std::unique_ptr<WorkFolder> folder_;
    inline static std::unique_ptr<ScenarioResult> result_;
    inline static std::vector<CycleLags> lags_;
    inline static std::string measure_error_;
    inline static bool program_output_shown_ = false;
};

TEST_F(LiveDelayEndToEnd, ProgramRunsThroughBothDelayCycles) {
    EXPECT_TRUE(run().program_alive_at_end)
        << "the program exited during the scenario" << program_output_once();
}

TEST_F(LiveDelayEndToEnd, PassthroughOutputIsTheInputInBothChannels) {
    const LagMatch live = lags(0).live_before;
    ASSERT_GE(live.score, COPY) << "before START DELAY the output is not the input";
    std::cout << "[ measured ] stream latency (player start to output) "
              << milliseconds_of(live.lag - run().play_frame) << " ms\n";
    // Independent noise in each channel: a swapped or mixed channel matches nothing.
    for (int channel : {0, 1}) {
        const Coverage coverage = coverage_near_lag(
            signal(), recording(), channel,
            {live.lag + frames_in(0.1), cycle_at(0).start_frame, SCAN_WINDOW, SCAN_WINDOW},
            live.lag, LATENCY_SLACK, COPY);
        EXPECT_GE(coverage.share(), LEAST_COVERAGE)
            << "channel " << channel
            << " is not its own input: " << describe_misses(coverage, run().play_frame)
            << " after the player started";
    }
}

TEST_F(LiveDelayEndToEnd, FillerPlaysOnceTheLiveInputHasFadedOut) {
    const double filler_seconds = static_cast<double>(run().filler_frames) / SAMPLE_RATE;
    for (std::size_t cycle = 0; cycle < run().cycles.size(); ++cycle) {
        SCOPED_TRACE("delay cycle " + std::to_string(cycle + 1));
        // Half a second from the middle of the filler, which begins a fade after the click.
        const auto middle = static_cast<std::size_t>(
            cycle_at(cycle).start_frame + frames_in(FADE_SECONDS + filler_seconds / 2.0 - 0.25));
        const auto length = static_cast<std::size_t>(frames_in(0.5));
        const std::span<const float> left = recording().channel(0).subspan(middle, length);
        const std::span<const float> right = recording().channel(1).subspan(middle, length);
        EXPECT_GE(tone_share(left, FILLER_TONE_LEFT_HZ, SAMPLE_RATE), 0.8)
            << "the left channel is not the filler's tone (level " << rms(left) << ")";
        EXPECT_GE(tone_share(right, FILLER_TONE_RIGHT_HZ, SAMPLE_RATE), 0.8)
            << "the right channel is not the filler's tone (level " << rms(right) << ")";
    }
}

TEST_F(LiveDelayEndToEnd, DelayedOutputLagsByDelayLessOneBlock) {
    const double filler_seconds = static_cast<double>(run().filler_frames) / SAMPLE_RATE;
    const long expected = run().filler_frames - BLOCK_FRAMES;
    for (std::size_t cycle = 0; cycle < run().cycles.size(); ++cycle) {
        SCOPED_TRACE("delay cycle " + std::to_string(cycle + 1));
        const LagMatch& delayed = lags(cycle).delayed;
        ASSERT_GE(delayed.score, COPY)
            << "before the DUMP the output is no copy of the input delayed by 0 to 12 s";
        // Two measurements of the same delay, each exact unless the machine's
        // load made the program's stream drop or repeat a block in between:
        // against the live audio before START DELAY (a drop anywhere in the
        // cycle moves it), and halfway through the return crossfade, where the
        // output holds the live and the delayed input at once (only input
        // dropped while the delayed audio waited in the delay line moves it).
        // A delay of the wrong length is off in both.
        const long from_edges = delayed.lag - lags(cycle).live_before.lag;
        const std::optional<TwoCopies>& crossfade = lags(cycle).crossfade;
        const long in_crossfade =
            crossfade ? crossfade->second.lag - crossfade->first.lag : from_edges;
        std::cout << "[ measured ] cycle " << cycle + 1 << ": delay " << in_crossfade
                  << " frames in the crossfade, " << from_edges
                  << " frames against the live audio before; expected " << expected << " ("
                  << milliseconds_of(expected) << " ms)\n";
        const long closest = std::abs(in_crossfade - expected) <= std::abs(from_edges - expected)
                                 ? in_crossfade
                                 : from_edges;
        EXPECT_NEAR(closest, expected, DELAY_TOLERANCE)
            << "delay " << milliseconds_of(in_crossfade) << " ms in the crossfade"
            << (crossfade ? "" : " (none found: measured against the live audio)") << " and "
            << milliseconds_of(from_edges) << " ms against the live audio before; expected the "
            << "filler's " << milliseconds_of(run().filler_frames) << " ms less one block";

        // From the filler's end to the DUMP the delayed input runs on.
        const long delayed_from =
            cycle_at(cycle).start_frame + frames_in(FADE_SECONDS + filler_seconds + 0.5);
        for (int channel : {0, 1}) {
            const Coverage coverage = coverage_near_lag(
                signal(), recording(), channel,
                {delayed_from, cycle_at(cycle).dump_frame, SCAN_WINDOW, SCAN_WINDOW}, delayed.lag,
                LATENCY_SLACK, COPY);
            EXPECT_GE(coverage.share(), LEAST_COVERAGE)
                << "channel " << channel << " is not the delayed input: "
                << describe_misses(coverage, cycle_at(cycle).start_frame) << " after START DELAY";
        }
    }
}

TEST_F(LiveDelayEndToEnd, EveryDumpCrossfadesBackToLiveWithinASecond) {
    for (std::size_t cycle = 0; cycle < run().cycles.size(); ++cycle) {
        SCOPED_TRACE("DUMP by " + trigger_name(cycle));
        const long dump = cycle_at(cycle).dump_frame;
        const LagMatch& live = lags(cycle).live_after;
        ASSERT_GE(live.score, COPY)
            << "1.3 to 1.9 s after the DUMP the output is not the live input";
        // Live again once the delayed audio has faded out: the output is then a
        // faithful copy of the input at the live lag.
        const std::optional<long> live_from = first_window_reaching(
            signal(), recording(), 0, dump, dump + frames_in(3.0), SCAN_WINDOW, SCAN_HOP, live.lag,
            sound_server::faithful_copy_score());
        ASSERT_TRUE(live_from.has_value()) << "the output is not live again 3 s after the DUMP";
        const double seconds = static_cast<double>(*live_from + SCAN_WINDOW - dump) / SAMPLE_RATE;
        std::cout << "[ measured ] DUMP by " << trigger_name(cycle) << ": live again after "
                  << seconds << " s\n";
        EXPECT_LE(seconds, LONGEST_RETURN_SECONDS);
        EXPECT_TRUE(lags(cycle).crossfade.has_value())
            << "the output jumps from the delayed to the live input without a crossfade";

        // And it stays live, in both channels.
        for (int channel : {0, 1}) {
            const Coverage coverage = coverage_near_lag(
                signal(), recording(), channel,
                {*live_from + SCAN_WINDOW, dump + frames_in(1.9), SCAN_WINDOW, SCAN_WINDOW},
                live.lag, LATENCY_SLACK, COPY);
            EXPECT_GE(coverage.share(), LEAST_COVERAGE)
                << "channel " << channel
                << " is not the live input after the DUMP: " << describe_misses(coverage, dump);
        }
    }
}

TEST_F(LiveDelayEndToEnd, BigButtonsFollowTheDelayCycle) {
    const Rgb ready_green = rgb_from_hex(READY_GREEN);
    const Rgb armed_red = rgb_from_hex(BRIGHT_RED);
    const auto shown = [](const std::optional<Rgb>& colour) {
        return colour ? colour->text() : std::string("unreadable");
    };
    for (std::size_t cycle = 0; cycle < run().cycles.size(); ++cycle) {
        SCOPED_TRACE("delay cycle " + std::to_string(cycle + 1));
        const DelayCycle& seen = cycle_at(cycle);
        EXPECT_TRUE(seen.start_face_before && seen.start_face_before->near(ready_green))
            << "START DELAY is not showing its idle face: " << shown(seen.start_face_before);
        EXPECT_TRUE(seen.start_face_after_click && !seen.start_face_after_click->near(ready_green))
            << "START DELAY shows no progress after the click: "
            << shown(seen.start_face_after_click);
        EXPECT_TRUE(seen.dump_face_after_click && seen.dump_face_after_click->near(armed_red))
            << "DUMP is not armed after START DELAY: " << shown(seen.dump_face_after_click);
        EXPECT_TRUE(seen.dump_face_after_dump && !seen.dump_face_after_dump->near(armed_red))
            << "DUMP by " << trigger_name(cycle)
            << " left the DUMP button armed: " << shown(seen.dump_face_after_dump);
        EXPECT_TRUE(seen.start_face_after_dump && seen.start_face_after_dump->near(ready_green))
            << "START DELAY did not return to its idle face after DUMP by " << trigger_name(cycle)
            << ": " << shown(seen.start_face_after_dump);
    }
}

// "DUMP_" + the program's local date and time + ".wav", for a moment of the test's clock.
std::string audit_trail_name_at(std::chrono::system_clock::time_point when) {
    const std::time_t local = std::chrono::system_clock::to_time_t(when + PROGRAM_UTC_OFFSET);
    std::tm fields{};
    gmtime_r(&local, &fields);
    char name[32];
    std::strftime(name, sizeof name, "DUMP_%Y%m%d_%H%M%S.wav", &fields);
    return name;
}

TEST_F(LiveDelayEndToEnd, EveryDumpLeavesOneAuditTrailFileNamedByItsLocalTime) {
    for (std::size_t cycle = 0; cycle < run().cycles.size(); ++cycle) {
        EXPECT_EQ(cycle_at(cycle).audit_files.size(), cycle + 1)
            << "Audit Trail files after DUMP by " << trigger_name(cycle) << ": "
            << ::testing::PrintToString(cycle_at(cycle).audit_files);
    }
    ASSERT_EQ(run().audit_trail_files.size(), run().cycles.size());
    std::vector<std::string> names;
    for (std::size_t cycle = 0; cycle < run().cycles.size(); ++cycle) {
        // The program names the file when it takes the DUMP, a moment after the key.
        const std::string& name = run().audit_trail_files[cycle].name;
        std::vector<std::string> expected;
        for (int second = -1; second <= 3; ++second) {
            expected.push_back(
                audit_trail_name_at(cycle_at(cycle).dump_time + std::chrono::seconds(second)));
        }
        EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end())
            << name << " is not named by the local time of DUMP by " << trigger_name(cycle) << " ("
            << expected[1] << ")";
        names.push_back(name);
    }
    // Nothing else: no temporary or half-written file is left behind.
    EXPECT_EQ(run().audit_folder_entries, names);
}

TEST_F(LiveDelayEndToEnd, AuditTrailIsSixtySecondsOfSixteenBitStereoAt44100Hz) {
    ASSERT_FALSE(run().audit_trail_files.empty());
    for (const AuditTrailFile& file : run().audit_trail_files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(file.wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(file.wav.audio.sample_rate, SAMPLE_RATE);
        EXPECT_EQ(file.wav.audio.channels.size(), 2u);
        EXPECT_EQ(file.wav.audio.frames(), AUDIT_TRAIL_FRAMES);
    }
}

TEST_F(LiveDelayEndToEnd, AuditTrailEndsWithTheInputUpToTheDump) {
    ASSERT_EQ(run().audit_trail_files.size(), run().cycles.size());
    const long tail = frames_in(2.0);
    for (std::size_t cycle = 0; cycle < run().cycles.size(); ++cycle) {
        const AuditTrailFile& file = run().audit_trail_files[cycle];
        SCOPED_TRACE(file.name + " (DUMP by " + trigger_name(cycle) + ")");
        const Audio& wav = file.wav.audio;
        ASSERT_EQ(wav.channels.size(), 2u);
        ASSERT_GT(wav.frames(), tail);
        // The signal frame leaving the output when the DUMP was pressed; the
        // input side is ahead of it by the output's latency.
        const long at_output = cycle_at(cycle).dump_frame - lags(cycle).live_before.lag;
        const long tail_start = wav.frames() - tail;
        const Match match = best_match(
            signal().channel(0), wav.channel(0).subspan(static_cast<std::size_t>(tail_start)),
            at_output - tail - frames_in(0.5), at_output - tail + frames_in(2.5));
        ASSERT_GE(match.score, COPY) << "the last 2 s are not the input played around the DUMP";
        const long lead = match.offset + tail - at_output;
        std::cout << "[ measured ] " << file.name << " ends " << milliseconds_of(lead)
                  << " ms of signal past the output at the DUMP\n";
        // Never older than what was on the air at the DUMP; later by the
        // output's latency and the time the program took to take the DUMP.
        EXPECT_GE(lead, -frames_in(0.25));
        EXPECT_LE(lead, frames_in(2.0));

        // wav[m] = signal[m - shift]: the played part is there throughout, and
        // before the signal started the recording is silent.
        const long shift = tail_start - match.offset;
        for (int channel : {0, 1}) {
            const Coverage coverage = coverage_near_lag(
                signal(), wav, channel,
                {std::max(shift, 0L), wav.frames(), LATENCY_WINDOW, frames_in(0.5)}, shift,
                LATENCY_SLACK, COPY);
            EXPECT_GE(coverage.share(), LEAST_COVERAGE)
                << "channel " << channel << " is not the input: " << describe_misses(coverage, 0)
                << " of the file";
            const auto before = wav.channel(channel).first(
                static_cast<std::size_t>(std::clamp(shift - frames_in(0.25), 0L, wav.frames())));
            EXPECT_TRUE(std::ranges::all_of(before, [](float v) { return v == 0.0f; }))
                << "channel " << channel << " is not silent before the signal started";
        }
    }
}

}  // namespace
}  // namespace velmora::e2e
