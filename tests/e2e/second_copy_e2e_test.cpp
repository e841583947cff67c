// A second copy started while the first one runs a delay: it says so and
// closes without opening the devices, so the air stays the delayed copy and
// never the live input beside it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <iostream>

#include "e2e/desktop.h"
#include "e2e/fault_scenario.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char BOX_TITLE[] = "Velmora already running";
constexpr int ALREADY_RUNNING_STATUS = 2;
// A copy that opens its streams does so about a second after it starts.
constexpr double WATCH_SECONDS = 4.0;
// Two copies of noise at once score about 0.7 each; unrelated noise below 0.1.
constexpr double ANY_COPY = 0.3;

TEST(SecondCopy, StartedInDelayItClosesAndTheLiveInputStaysOffTheAir) {
    FaultScenario run(20270105, 40.0);
    run.start();
    sleep_seconds(3.0);
    const long start = run.enter_delay(1.0);

    const long from = run.rig().recorded_frames();
    ChildProcess second({VELMORA_BINARY}, run.rig().work() / "second.log");
    const auto box = wait_for_window(BOX_TITLE, 10s);
    sleep_seconds(WATCH_SECONDS);
    const long until = run.rig().recorded_frames();
    const bool waited_at_the_box = second.running();
    if (box) {
        run.rig().save_screenshot("second_copy");
        focus_window(box->id);
        press_key("Return");
    }
    const auto deadline = Clock::now() + 5s;
    while (second.running() && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    const bool closed = !second.running();
    sleep_seconds(1.0);
    ASSERT_TRUE(run.finish()) << "the first copy exited" << run.rig().program_log_tail();

    const LagMatch live = run.live_lag_before(start);
    ASSERT_GE(live.score, COPY) << "before START DELAY the output is not the input";
    const LagMatch delayed =
        run.lag_after(from - frames_in(1.0), live.lag, live.lag + frames_in(12.0));
    ASSERT_GE(delayed.score, COPY) << "in DELAY the output is no delayed copy of the input";
    const Tiling tiling{from, until, 4096, 4096};
    const Coverage live_on_air =
        coverage_near_lag(run.signal(), run.recording(), 0, tiling, live.lag, 200, ANY_COPY);
    const Coverage delay_on_air =
        coverage_near_lag(run.signal(), run.recording(), 0, tiling, delayed.lag, 88, COPY);
    std::cout << "[ measured ] windows with the live input on air while the second copy ran: "
              << live_on_air.windows - static_cast<int>(live_on_air.misses.size()) << " of "
              << live_on_air.windows << "\n";
    EXPECT_EQ(live_on_air.misses.size(), static_cast<std::size_t>(live_on_air.windows))
        << "the live input reached the air beside the delay";
    EXPECT_TRUE(delay_on_air.misses.empty())
        << "the delay was disturbed: " << describe_misses(delay_on_air, from);

    EXPECT_TRUE(box.has_value()) << "the second copy showed no \"" << BOX_TITLE << "\" box";
    EXPECT_TRUE(waited_at_the_box) << "the second copy ended before its box was closed";
    ASSERT_TRUE(closed) << "the second copy did not close with its box";
    EXPECT_TRUE(WIFEXITED(second.exit_status()) &&
                WEXITSTATUS(second.exit_status()) == ALREADY_RUNNING_STATUS)
        << "the second copy's wait status " << second.exit_status();
}

}  // namespace
}  // namespace velmora::e2e
