// The delay holds when the program itself meets trouble: a freeze of the whole
// process in DELAY, and a machine with twice as many busy processes as cores.
// Each scenario is one run of the real program; ctest runs each alone.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "controls/signal_colours.h"
#include "e2e/fault_scenario.h"

namespace velmora::e2e {
namespace {

// The output is put back at its place to the frame; what is left is the
// timing reports' jitter that the stream leaves alone, 1 ms either way.
const long DELAY_TOLERANCE = frames_in(0.002);
const long WINDOW = 2048;
// The share of windows that must sit at the delay: all of them on PulseAudio,
// which passes the samples unchanged; PipeWire resamples every stream to its
// 48 kHz graph and back, which takes every window's score down to about 0.97.
double held_share_needed() {
    return sound_server::is_pipewire() ? 0.95 : 1.0;
}
// The freeze (VELMORA_FREEZE_MS, for the table of freezes that
// tests/e2e/fault_table.sh runs) and how soon after it the delay must be back.
std::chrono::milliseconds freeze_length() {
    const char* text = std::getenv("VELMORA_FREEZE_MS");
    return std::chrono::milliseconds(text != nullptr ? std::atol(text) : 400);
}
constexpr double SETTLE_AFTER_FREEZE_SECONDS = 2.0;

void report(const std::string& what, long frames) {
    std::cout << "[ measured ] " << what << " " << milliseconds_of(frames) << " ms\n";
}

// The windows of [from, until) whose lag is not within `slack` of `lag`.
Coverage off_lag(const FaultScenario& run, long from, long until, long lag, long slack) {
    return coverage_near_lag(run.signal(), run.recording(), 0, {from, until, WINDOW, WINDOW}, lag,
                             slack, COPY);
}

TEST(DelayUnderFaults, FreezeOfTheProgramInDelay) {
    FaultScenario run(20261217);
    run.start();
    sleep_seconds(3.0);
    const long start = run.enter_delay(1.5);

    const long freeze_frame = run.rig().recorded_frames();
    ASSERT_EQ(::kill(run.rig().program_pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(freeze_length());
    ASSERT_EQ(::kill(run.rig().program_pid(), SIGCONT), 0);
    const long thaw_frame = run.rig().recorded_frames();
    sleep_seconds(SETTLE_AFTER_FREEZE_SECONDS + 2.0);

    const long dump = run.rig().recorded_frames();
    ProgramRig::dump_by_dual_ctrl();
    run.rig().watch_dump_face(BRIGHT_RED, false);
    sleep_seconds(2.5);
    ASSERT_TRUE(run.finish()) << "the program exited" << run.rig().program_log_tail();

    const LagMatch live = run.live_lag_before(start);
    ASSERT_GE(live.score, COPY) << "before START DELAY the output is not the input";
    const LagMatch before = run.lag_before(freeze_frame, live.lag, live.lag + frames_in(12.0));
    const long settled = thaw_frame + frames_in(SETTLE_AFTER_FREEZE_SECONDS);
    const LagMatch after = run.lag_after(settled, live.lag, live.lag + frames_in(12.0));
    const LagMatch live_after =
        run.lag_after(dump + frames_in(1.5), live.lag - frames_in(1.0), live.lag + frames_in(1.0));
    report("delay before the freeze", before.lag - live.lag);
    report("delay from 2 s after the freeze", after.lag - live.lag);
    report("expected delay", EXPECTED_DELAY);
    report("live lag after the DUMP from the one before the freeze", live_after.lag - live.lag);

    ASSERT_GE(after.score, COPY)
        << "2 s after the freeze the output is no delayed copy of the input";
    EXPECT_NEAR(after.lag - live.lag, EXPECTED_DELAY, DELAY_TOLERANCE);
    // From 2 s after the freeze to the DUMP the delay stays where it belongs.
    const Coverage held = off_lag(run, settled, dump, live.lag + EXPECTED_DELAY, DELAY_TOLERANCE);
    EXPECT_GE(held.share(), held_share_needed())
        << describe_misses(held, thaw_frame) << " after the freeze";
    ASSERT_GE(live_after.score, COPY) << "after the DUMP the output is not the live input";
    EXPECT_NEAR(live_after.lag, live.lag, DELAY_TOLERANCE);
}

TEST(DelayUnderFaults, FullCycleWithEveryCoreBusy) {
    FaultScenario run(20261218);
    run.start();
    sleep_seconds(3.0);
    const long load_frame = run.rig().recorded_frames();
    const BusyLoad load(2 * std::max(1u, std::thread::hardware_concurrency()));
    sleep_seconds(3.0);

    const auto [start, dump] = run.delay_then_dump();
    sleep_seconds(2.5);
    ASSERT_TRUE(run.finish()) << "the program exited" << run.rig().program_log_tail();

    // The start value: the live lag before the load began.
    const LagMatch live = run.live_lag_before(load_frame);
    ASSERT_GE(live.score, COPY) << "before the load the output is not the input";
    const long live_range = frames_in(2.0);
    const LagMatch loaded = run.lag_before(start, live.lag - live_range, live.lag + live_range);
    const LagMatch delayed = run.lag_before(dump, live.lag, live.lag + frames_in(12.0));
    const LagMatch live_after =
        run.lag_after(dump + frames_in(1.5), live.lag - live_range, live.lag + live_range);
    report("live lag under load from its start value", loaded.lag - live.lag);
    report("delay under load", delayed.lag - live.lag);
    report("expected delay", EXPECTED_DELAY);
    report("live lag after the DUMP from its start value", live_after.lag - live.lag);

    ASSERT_GE(delayed.score, COPY) << "before the DUMP the output is no delayed copy of the input";
    EXPECT_NEAR(delayed.lag - live.lag, EXPECTED_DELAY, DELAY_TOLERANCE);
    const Coverage held = off_lag(run, start + frames_in(FADE_SECONDS + FILLER_SECONDS + 0.5), dump,
                                  live.lag + EXPECTED_DELAY, DELAY_TOLERANCE);
    EXPECT_GE(held.share(), 0.95) << describe_misses(held, start) << " after START DELAY";
    ASSERT_GE(live_after.score, COPY) << "after the DUMP the output is not the live input";
    EXPECT_NEAR(live_after.lag, live.lag, DELAY_TOLERANCE);
}

}  // namespace
}  // namespace velmora::e2e
