// A long run in DELAY (`make soak`, ten minutes unless VELMORA_SOAK_MINUTES
// says otherwise): the delay at the last minute is the delay at the first,
// the delayed output has no gap, and after a short stall of the process its
// CPU use returns to what it was before.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <iostream>

#include "controls/signal_colours.h"
#include "e2e/fault_scenario.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const long SAME_LAG = frames_in(0.001);
const long WINDOW = 2048;
constexpr double CPU_SAMPLE_SECONDS = 20.0;
constexpr auto STALL = 300ms;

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
    run.start();
    sleep_seconds(3.0);
    const long start = run.rig().click_start_delay();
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
    const Coverage gaps =
        coverage_near_lag(run.signal(), run.recording(), 0, {delayed_from, end, WINDOW, WINDOW},
                          first.lag, frames_in(0.0005), COPY);
    std::cout << "[ measured ] " << minutes << " minutes in DELAY\n"
              << "[ measured ] delay change " << milliseconds_of(last.lag - first.lag) << " ms\n"
              << "[ measured ] " << gaps.misses.size() << " of " << gaps.windows
              << " windows of delayed output off the delay\n"
              << "[ measured ] process CPU " << cpu_before * 100.0 << " % before a "
              << STALL.count() << " ms stall, " << cpu_after * 100.0 << " % after it\n";

    EXPECT_NEAR(last.lag, first.lag, SAME_LAG);
    EXPECT_TRUE(gaps.misses.empty()) << "the delayed output has gaps or jumps";
    // Back to its figure: a few points of a core of slack for the measurement.
    EXPECT_LE(cpu_after, cpu_before * 1.25 + 0.02);
}

}  // namespace
}  // namespace velmora::e2e
