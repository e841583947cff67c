// A long run in DELAY (`make soak`, ten minutes unless VELMORA_SOAK_MINUTES
// says otherwise): the delay at the last minute is the delay at the first,
// the delayed output has no more gaps than a plain player beside it into
// another sink of the same server (the server's own drops count against both
// alike), and after a short stall of the process its CPU use returns to what
// it was before. A real-time latency probe beside them names the hold-up of
// the machine under each gap.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "controls/signal_colours.h"
#include "e2e/fault_scenario.h"
#include "e2e/holdup_probe.h"
#include "e2e/test_audio.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const long SAME_LAG = frames_in(0.001);
const long WINDOW = 2048;
constexpr double CPU_SAMPLE_SECONDS = 20.0;
constexpr auto STALL = 300ms;
constexpr auto HOLD_UP_THRESHOLD = 5ms;
// A hold-up this long before a gap, or during it, is the one named under it:
// the output's lead is spent first.
constexpr double HOLD_UP_SEARCH_SECONDS = 0.5;
const std::string PLAIN_SINK = "velmora_plain";

// The signal played by the server's own plain player (paplay, which is pacat
// reading a file) into a sink of its own, recorded from that sink's monitor.
class PlainPlayer {
  public:
    PlainPlayer(const std::filesystem::path& folder, const Audio& signal)
        : recording_(folder / "plain.raw") {
        sound_server::add_sink(PLAIN_SINK);
        const std::filesystem::path file = folder / "plain.wav";
        write_wav16(file, signal);
        recorder_.emplace(
            std::vector<std::string>{"chrt", "-f", "20", "parec",
                                     "--device=" + PLAIN_SINK + ".monitor", "--rate=44100",
                                     "--channels=2", "--format=s16le", "--latency-msec=20"},
            recording_, folder / "plain-parec.log");
        // The player starts once the recorder records, so that its lag is positive.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (recorded_frames() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        player_.emplace(std::vector<std::string>{"chrt", "-f", "20", "paplay",
                                                 "--device=" + PLAIN_SINK, file.string()},
                        folder / "plain-paplay.log");
    }
    long recorded_frames() const { return raw_s16_frames(recording_, 2); }
    Audio stop() {
        player_.reset();
        recorder_.reset();
        return read_raw_s16(recording_, 2);
    }

  private:
    std::filesystem::path recording_;
    std::optional<ChildProcess> recorder_;
    std::optional<ChildProcess> player_;
};

// The windows of [from, until) of `recording` off the lag the signal has there.
Coverage gaps_in(const Audio& signal, const Audio& recording, long from, long until, long lag) {
    return coverage_near_lag(signal, recording, 0, {from, until, WINDOW, WINDOW}, lag,
                             frames_in(0.0005), COPY);
}

// Each gap with the longest hold-up of the machine around it, if any.
void name_gaps(const char* what, const Coverage& gaps, long origin,
               HoldUpProbe::Clock::time_point origin_time,
               const std::vector<HoldUpProbe::HoldUp>& hold_ups) {
    for (const long miss : gaps.misses) {
        const auto at =
            origin_time +
            std::chrono::duration_cast<HoldUpProbe::Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(miss - origin) / SAMPLE_RATE));
        std::chrono::microseconds longest{0};
        for (const HoldUpProbe::HoldUp& hold_up : hold_ups) {
            const double before = std::chrono::duration<double>(at - hold_up.at).count();
            if (before <= HOLD_UP_SEARCH_SECONDS && before >= -milliseconds_of(WINDOW) / 1000.0) {
                longest = std::max(longest, hold_up.late);
            }
        }
        std::cout << "[ measured ] " << what << " gap at " << milliseconds_of(miss - origin)
                  << " ms, hold-up under it " << longest.count() / 1000.0 << " ms\n";
    }
}

double soak_minutes() {
    const char* text = std::getenv("VELMORA_SOAK_MINUTES");
    const double minutes = text != nullptr ? std::atof(text) : 10.0;
    return minutes >= 2.0 ? minutes : 2.0;
}

// The share of a core the process used over the next `seconds`.
double cpu_share_over(pid_t pid, double seconds) {
    const double before = process_cpu_seconds(pid);
    const auto start = Clock::now();
    sleep_seconds(seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (process_cpu_seconds(pid) - before) / wall;
}

TEST(DelaySoak, DelayHoldsForMinutes) {
    const double minutes = soak_minutes();
    FaultScenario run(20261223, minutes * 60.0 + 120.0);
    HoldUpProbe probe(HOLD_UP_THRESHOLD);
    run.start();
    PlainPlayer plain(run.folder(), run.signal());
    sleep_seconds(3.0);
    const long plain_at_start = plain.recorded_frames();
    const long start = run.rig().click_start_delay();
    const auto start_time = Clock::now();
    run.rig().watch_dump_face(BRIGHT_RED, true);
    const auto started = Clock::now();
    std::this_thread::sleep_until(
        started + std::chrono::duration<double>(minutes * 60.0 - CPU_SAMPLE_SECONDS));
    const pid_t pid = run.rig().program_pid();
    const double cpu_before = cpu_share_over(pid, CPU_SAMPLE_SECONDS);
    const long end = run.rig().recorded_frames();

    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_for(STALL);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    sleep_seconds(5.0);
    const double cpu_after = cpu_share_over(pid, CPU_SAMPLE_SECONDS);
    ProgramRig::dump_by_dual_ctrl();
    run.rig().watch_dump_face(BRIGHT_RED, false);
    sleep_seconds(2.0);
    ASSERT_TRUE(run.finish()) << "the program exited" << run.rig().program_log_tail();
    const Audio plain_recording = plain.stop();
    const std::vector<HoldUpProbe::HoldUp> hold_ups = probe.stop();

    const LagMatch live = run.live_lag_before(start);
    ASSERT_GE(live.score, COPY) << "before START DELAY the output is not the input";
    const long minute = frames_in(60.0);
    const LagMatch first = run.lag_after(start + minute, live.lag, live.lag + frames_in(12.0));
    // Searched far beyond the delay, so a delay that grew is measured, not lost.
    const LagMatch last = run.lag_before(end, live.lag, live.lag + frames_in(60.0));
    std::cout << "[ measured ] delay at minute 1 " << milliseconds_of(first.lag - live.lag)
              << " ms (score " << first.score << "), at the end "
              << milliseconds_of(last.lag - live.lag) << " ms (score " << last.score << ")\n";
    ASSERT_GE(first.score, COPY) << "at minute 1 the output is no delayed copy of the input";
    ASSERT_GE(last.score, COPY) << "at the last minute the output is no delayed copy of the input";
    const long delayed_from = start + frames_in(FADE_SECONDS + FILLER_SECONDS + 0.5);
    const Coverage gaps = gaps_in(run.signal(), run.recording(), delayed_from, end, first.lag);
    // The plain player over the same stretch of time, at its own lag.
    const long plain_from = plain_at_start + (delayed_from - start);
    const long plain_until = plain_at_start + (end - start);
    const LagMatch plain_lag = find_lag_in_any(run.signal(), plain_recording,
                                               {{0, plain_from, 8192}}, 0, plain_from, COPY);
    ASSERT_GE(plain_lag.score, COPY)
        << "the plain player's sink does not carry the signal: " << plain_recording.frames()
        << " frames recorded, searched at " << plain_from;
    const Coverage plain_gaps =
        gaps_in(run.signal(), plain_recording, plain_from, plain_until, plain_lag.lag);
    std::cout << "[ measured ] " << minutes << " minutes in DELAY\n"
              << "[ measured ] delay change " << milliseconds_of(last.lag - first.lag) << " ms\n"
              << "[ measured ] " << gaps.misses.size() << " of " << gaps.windows
              << " windows of delayed output off the delay; the plain player "
              << plain_gaps.misses.size() << " of " << plain_gaps.windows << "\n"
              << "[ measured ] " << hold_ups.size() << " hold-ups of the machine over "
              << HOLD_UP_THRESHOLD.count() << " ms"
              << (probe.real_time() ? "" : " (the probe had no real-time priority)") << "\n"
              << "[ measured ] process CPU " << cpu_before * 100.0 << " % before a "
              << STALL.count() << " ms stall, " << cpu_after * 100.0 << " % after it\n";
    name_gaps("program", gaps, start, start_time, hold_ups);
    name_gaps("plain player", plain_gaps, plain_at_start, start_time, hold_ups);

    EXPECT_NEAR(last.lag, first.lag, SAME_LAG);
    EXPECT_LE(gaps.misses.size(), plain_gaps.misses.size())
        << "the delayed output has more gaps or jumps than the plain player beside it";
    // Back to its figure: a few points of a core of slack for the measurement.
    EXPECT_LE(cpu_after, cpu_before * 1.25 + 0.02);
}

}  // namespace
}  // namespace velmora::e2e
