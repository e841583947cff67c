// The real program with its Settings dialog, driven from outside: the dialog
// left open while a delay runs (its signal monitor opens the other input
// devices for short reads all the while), and a first run set up through the
// dialog alone, then delayed and dumped.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "e2e/fault_scenario.h"
#include "e2e/plain_player.h"
#include "e2e/settings_window.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The devices the dialog lists for the test session's sound server.
constexpr char INPUT_DEVICE[] = "Monitor of velmora_in";
constexpr char OUTPUT_DEVICE[] = "velmora_out";

// The status line once the audio has restarted on a new configuration.
constexpr char ACTIVE[] = "Audio stream active";

const long DELAY_TOLERANCE = frames_in(0.005);
constexpr double DIALOG_OPEN_SECONDS = 10.0;
// Every window of the delayed output while the dialog is open must be the
// input at the lag it had before, within a few frames, and a near perfect
// copy of it: a gap of a few dozen frames of silence or of stale audio in a
// window pulls its score below a faithful copy's.
const long GAP_WINDOW = 1024;
const long SAME_LAG = 4;
// A run of this many frames of digital silence in noise is a dropout.
const long SILENT_RUN = 3;

void report(const std::string& what, double value, const char* unit) {
    std::cout << "[ measured ] " << what << " " << value << " " << unit << "\n";
}

long longest_silence(const Audio& audio, long from, long until) {
    long longest = 0;
    for (const SilentGap& gap : silent_gaps(audio, from, until, 1)) {
        longest = std::max(longest, gap.frames);
    }
    return longest;
}

// How a stretch of the delayed output holds the input at one lag.
struct Continuity {
    std::array<Coverage, 2> channels;  // windows off the lag or spoilt, per channel
    long longest_silence = 0;          // frames
    double lowest_score = 1.0;         // of any window at exactly the lag
    std::vector<SilentGap> gaps;
    // Missed windows with no dropout in or next to them: the output left the
    // lag, or played audio from elsewhere.
    std::vector<long> off_the_lag;
};

Continuity continuity(const FaultScenario& run, long from, long until, long lag) {
    Continuity found;
    for (int channel : {0, 1}) {
        found.channels[channel] = coverage_near_lag(run.signal(), run.recording(), channel,
                                                    {from, until, GAP_WINDOW, GAP_WINDOW}, lag,
                                                    SAME_LAG, sound_server::faithful_copy_score());
        for (long start = from; start + GAP_WINDOW <= until; start += GAP_WINDOW) {
            found.lowest_score = std::min(
                found.lowest_score,
                score_at_lag(run.signal(), run.recording(), {channel, start, GAP_WINDOW}, lag));
        }
    }
    found.longest_silence = longest_silence(run.recording(), from, until);
    found.gaps = silent_gaps(run.recording(), from, until, SILENT_RUN);
    for (const Coverage& channel : found.channels) {
        for (const long miss : channel.misses) {
            const bool dropout = std::ranges::any_of(found.gaps, [miss](const SilentGap& gap) {
                return gap.start + gap.frames > miss - GAP_WINDOW &&
                       gap.start < miss + 2 * GAP_WINDOW;
            });
            if (!dropout) {
                found.off_the_lag.push_back(miss);
            }
        }
    }
    return found;
}

// The output's dropouts that no dropout on the program's input explains. The
// server drops periods of the input as well as of the output, and the delay
// plays an input's dropout out later: recording frame m of the output holds
// signal frame m - output_lag, which the input's recording held at frame
// m - output_lag + input_lag.
std::vector<SilentGap> not_from_the_input(const std::vector<SilentGap>& output_gaps,
                                          const Audio& input_recording, long output_lag,
                                          long input_lag) {
    // A dropout lands on the program's blocks, not on the recorder's frames.
    const long slack = 2 * GAP_WINDOW;
    std::vector<SilentGap> own;
    for (const SilentGap& gap : output_gaps) {
        const long at = gap.start - output_lag + input_lag;
        if (silent_gaps(input_recording, at - slack, at + slack, SILENT_RUN).empty()) {
            own.push_back(gap);
        }
    }
    return own;
}

std::string describe(const std::vector<SilentGap>& gaps, long origin) {
    std::ostringstream text;
    text << gaps.size() << " dropouts";
    for (const SilentGap& gap : gaps) {
        text << " [" << milliseconds_of(gap.start - origin) << " ms: " << gap.frames << "]";
    }
    return text.str();
}

void report(const std::string& stretch, const Continuity& seen, long origin) {
    report(stretch + ": longest digital silence", static_cast<double>(seen.longest_silence),
           "frames");
    report(stretch + ": lowest window score at the lag", seen.lowest_score, "");
    std::cout << "[ measured ] " << stretch << ": " << describe_misses(seen.channels[0], origin)
              << " (left), " << describe_misses(seen.channels[1], origin) << " (right), "
              << describe(seen.gaps, origin) << ", " << seen.off_the_lag.size()
              << " windows off the lag\n";
}

// The dialog open while the delay runs, against a plain player beside the
// program on a sink of its own over the same time: the sound server drops
// periods by itself on a busy or virtual machine (PipeWire's stock graph does
// every few seconds here), and those reach both alike. The dialog's signal
// checks must add none of their own, and the output must keep its lag.
TEST(SettingsDialogEndToEnd, DialogOpenForTenSecondsInDelayAddsNoGapAndKeepsTheLag) {
    FaultScenario run(20261219, 45.0);
    run.rig().watch_status_line();
    SinkRecorder input(run.rig().work(), "velmora_in");
    run.start();
    const long input_at_start = input.recorded_frames();
    PlainPlayer beside(run.rig().work(), make_noise(frames_in(45.0), 2, 20261221, 0.1));
    sleep_seconds(3.0);
    // From here the delay is full: the filler has played and delayed input runs.
    const long start = run.enter_delay(1.0);
    const long control_frame = run.rig().recorded_frames();
    const long beside_control = beside.recorded_frames();
    sleep_seconds(DIALOG_OPEN_SECONDS + 1.0);
    const long open_frame = run.rig().recorded_frames();
    const long beside_open = beside.recorded_frames();
    settings_window::open();
    sleep_seconds(DIALOG_OPEN_SECONDS);
    const bool open_throughout = settings_window::is_open();
    const long close_frame = run.rig().recorded_frames();
    settings_window::close();
    const long closed_frame = run.rig().recorded_frames();
    const long beside_closed = beside.recorded_frames();
    sleep_seconds(2.5);
    const Audio beside_recording = beside.stop();
    const Audio input_recording = input.stop();
    ASSERT_TRUE(run.finish()) << "the program exited" << run.rig().program_log_tail();
    EXPECT_TRUE(open_throughout) << "the Settings dialog went before it was closed";

    const LagMatch live = run.live_lag_before(start);
    ASSERT_GE(live.score, COPY) << "before START DELAY the output is not the input";
    const LagMatch delayed = run.lag_after(control_frame, live.lag, live.lag + frames_in(12.0));
    ASSERT_GE(delayed.score, COPY) << "in DELAY the output is no delayed copy of the input";
    const LagMatch after = run.lag_after(
        closed_frame + frames_in(0.5), delayed.lag - frames_in(1.0), delayed.lag + frames_in(1.0));
    // The dialog's whole time and half a second more: nothing it does can
    // reach the output before the click, and what it did last leaves the
    // output after the stream's latency.
    const long tail = frames_in(0.5);
    const Continuity without_dialog = continuity(run, control_frame, open_frame, delayed.lag);
    const Continuity with_dialog = continuity(run, open_frame, closed_frame + tail, delayed.lag);
    const std::vector<SilentGap> beside_without =
        silent_gaps(beside_recording, beside_control, beside_open, SILENT_RUN);
    const std::vector<SilentGap> beside_with =
        silent_gaps(beside_recording, beside_open, beside_closed + tail, SILENT_RUN);
    report("delay", milliseconds_of(delayed.lag - live.lag), "ms");
    report("expected delay", milliseconds_of(EXPECTED_DELAY), "ms");
    report("dialog open (recorded)", milliseconds_of(close_frame - open_frame), "ms");
    report("before the dialog", without_dialog, control_frame);
    report("dialog open", with_dialog, open_frame);
    std::cout << "[ measured ] plain player before the dialog: "
              << describe(beside_without, beside_control) << "\n"
              << "[ measured ] plain player while the dialog is open: "
              << describe(beside_with, beside_open) << "\n";
    report("lag after the dialog closed from the one before", after.lag - delayed.lag, "frames");
    // The player started just before run.start() returned.
    const LagMatch input_lag =
        find_lag(run.signal(), input_recording, {0, input_at_start + frames_in(5.0), 4096},
                 input_at_start - frames_in(1.0), input_at_start + frames_in(0.5));
    ASSERT_GE(input_lag.score, COPY) << "the input's recording is no copy of the signal";
    const std::vector<SilentGap> own =
        not_from_the_input(with_dialog.gaps, input_recording, delayed.lag, input_lag.lag);
    std::cout << "[ measured ] dialog open, dropouts not from the input: "
              << describe(own, open_frame) << "\n";

    EXPECT_LE(own.size(), beside_with.size())
        << "the output drops out more often than a plain player's while the dialog is open: "
        << describe(own, open_frame);
    EXPECT_TRUE(with_dialog.off_the_lag.empty())
        << with_dialog.off_the_lag.size() << " windows off the lag while the dialog is open, "
        << "the first " << milliseconds_of(with_dialog.off_the_lag.front() - open_frame)
        << " ms after it opened";
    ASSERT_GE(after.score, COPY) << "after the dialog closed the output is no delayed copy";
    EXPECT_NEAR(after.lag, delayed.lag, SAME_LAG);
}

// For a failure message: the best lag and its score of each window of the
// two seconds before `at`, to tell a gap or a step from a missing delay.
std::string lags_before(const FaultScenario& run, long at, long min_lag, long max_lag) {
    std::ostringstream text;
    const long window = 4096;
    for (long start = at - frames_in(2.0); start + window <= at; start += window) {
        const LagMatch match =
            find_lag(run.signal(), run.recording(), {0, start, window}, min_lag, max_lag);
        text << "\n  " << milliseconds_of(start - at) << " ms: lag " << match.lag << ", score "
             << match.score;
    }
    return text.str();
}

TEST(SettingsDialogEndToEnd, FirstRunSetUpThroughTheDialogAloneDelaysAndDumps) {
    // A first run starts on the server's defaults: point them at the other
    // sink, so that the signal reaches the recorder only through the devices
    // picked in the dialog.
    struct CrossedDefaults {
        CrossedDefaults() { sound_server::set_defaults("velmora_in", "velmora_out.monitor"); }
        ~CrossedDefaults() { sound_server::set_defaults("velmora_out", "velmora_in.monitor"); }
    } crossed;
    FaultScenario run(20261220);
    run.rig().watch_status_line();
    run.start_without_settings();
    settings_window::open();
    const auto picked_from = Clock::now();
    // The output first: the input wanted is the monitor of the output that the
    // first run chose (the crossed default sink), a pair that never starts.
    const std::string output = settings_window::pick_output_device(OUTPUT_DEVICE);
    const std::string input = settings_window::pick_input_device(INPUT_DEVICE);
    settings_window::choose_filler(run.filler_path());
    settings_window::choose_audit_folder(run.rig().audit_folder());
    settings_window::save();
    settings_window::close();
    // Each pick applies at once: the audio restarts on the devices picked.
    // Seen on the status line unless a later text replaced it between two
    // reads; the live copy in the recording is the proof.
    run.rig().wait_for_status(ACTIVE, picked_from, 5s);
    sleep_seconds(3.0);

    const auto [start, dump] = run.delay_then_dump();
    const std::vector<std::string> audit_files = run.rig().wait_for_audit_trail_files(1);
    sleep_seconds(2.5);
    ASSERT_TRUE(run.finish()) << "the program exited" << run.rig().program_log_tail();

    const LagMatch live = run.live_lag_before(start);
    ASSERT_GE(live.score, COPY) << "before START DELAY the output is not the input: picked \""
                                << input << "\" and \"" << output << "\"";
    const LagMatch delayed = run.lag_before(dump, live.lag, live.lag + frames_in(12.0));
    ASSERT_GE(delayed.score, COPY)
        << "before the DUMP the output is no delayed copy of the input (live lag " << live.lag
        << "), windows from the DUMP:"
        << lags_before(run, dump, live.lag, live.lag + frames_in(12.0));
    // The delay measured as the live delay test does: against the live audio
    // before START DELAY, and halfway through the DUMP's crossfade, where the
    // output holds the live and the delayed input at once. A block that the
    // stream dropped or repeated in between moves only the first; a delay
    // of the wrong length is off in both.
    const long from_edges = delayed.lag - live.lag;
    const LagMatch live_after = run.lag_after(dump + frames_in(1.5), live.lag - frames_in(0.25),
                                              live.lag + frames_in(0.25));
    const std::optional<TwoCopies> crossfade =
        find_two_copies(run.signal(), run.recording(), {dump, dump + frames_in(2.0), 4096, 1024},
                        live_after.lag, delayed.lag, frames_in(0.15), 0.4);
    const long in_crossfade = crossfade ? crossfade->second.lag - crossfade->first.lag : from_edges;
    report("delay set up through the dialog, against the live audio before",
           milliseconds_of(from_edges), "ms");
    report("delay set up through the dialog, in the crossfade", milliseconds_of(in_crossfade),
           "ms");
    report("expected delay", milliseconds_of(EXPECTED_DELAY), "ms");
    const long closest =
        std::abs(in_crossfade - EXPECTED_DELAY) <= std::abs(from_edges - EXPECTED_DELAY)
            ? in_crossfade
            : from_edges;
    EXPECT_NEAR(closest, EXPECTED_DELAY, DELAY_TOLERANCE)
        << "the delay is not the chosen filler's length less one block";
    EXPECT_EQ(audit_files.size(), 1u) << "Audit Trail files in the chosen folder: "
                                      << ::testing::PrintToString(run.rig().audit_folder_entries());

    const std::map<std::string, std::string> saved = ProgramRig::saved_settings();
    const auto value = [&saved](const std::string& key) {
        const auto found = saved.find(key);
        return found == saved.end() ? std::string("(missing)") : found->second;
    };
    EXPECT_EQ(value("input_mode"), "device");
    EXPECT_EQ(value("input_device"), INPUT_DEVICE);
    EXPECT_EQ(value("output_device"), OUTPUT_DEVICE);
    EXPECT_EQ(value("filler_file"), run.filler_path().string());
    EXPECT_EQ(value("audit_trail_folder"), run.rig().audit_folder().string());
}

}  // namespace
}  // namespace velmora::e2e
