// What the fault scenarios share: the program started in a work folder of its
// own with the sound server, players and recorders at real-time priority (as a
// desktop runs them, so that only the program under test meets the fault), a
// signal playing into it, and the lags measured on the output.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/delay_scenario.h"
#include "e2e/output_analysis.h"
#include "e2e/program_rig.h"
#include "e2e/work_folder.h"

namespace velmora::e2e {

// A stretch whose normalised correlation with the signal reaches this is a copy of it.
inline constexpr double COPY = 0.9;
// The delay the program holds in DELAY: the filler's length less one block.
inline constexpr long EXPECTED_DELAY = FILLER_FRAMES - BLOCK_FRAMES;
inline constexpr double FILLER_SECONDS = static_cast<double>(FILLER_FRAMES) / SAMPLE_RATE;

// When the output first carries `signal` (played from recording position
// `play_frame` on) live: the recording position of the first window that is a
// copy of it at a lag of up to 3 s.
std::optional<long> first_live_copy(const Audio& signal, const Audio& recording, long play_frame);

inline void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class FaultScenario {
  public:
    // A noise signal of `signal_seconds` from `seed` plays into the program.
    explicit FaultScenario(std::uint32_t seed, double signal_seconds = 60.0);

    ProgramRig& rig() { return *rig_; }
    // The scenario's work folder, removed with it.
    std::filesystem::path folder() const { return folder_.path(); }
    const Audio& signal() const { return signal_; }
    // The recording position when the player started.
    long play_frame() const { return play_frame_; }

    // Recorder, program and player, started in that order, the program with
    // the rig's settings file and filler.
    void start();
    // Only the settings file and filler that start() gives the program, for a
    // scenario that starts the rest in an order of its own.
    void write_settings();
    // The same in the application input mode, capturing the program saved as `name`.
    void start_with_source_application(const std::string& name);
    // The same with no settings file at all, as on a first run; the filler
    // is written for the test to choose (filler_path).
    void start_without_settings();
    std::filesystem::path filler_path() const { return filler_path_; }
    // Stops everything and reads the recording; true when the program was still running.
    bool finish();
    const Audio& recording() const { return recording_; }

    // The lag of the output behind the signal near recording position `at`,
    // searched in [min_lag, max_lag] over a few stretches before `at`.
    LagMatch lag_before(long at, long min_lag, long max_lag) const;
    // The same over a few stretches after `at`.
    LagMatch lag_after(long at, long min_lag, long max_lag) const;
    // The live lag (the stream's own latency) just before `at`.
    LagMatch live_lag_before(long at) const;

    // One delay cycle on the running program: START DELAY, the delayed audio
    // for DELAYED_SECONDS_BEFORE_DUMP once the filler has played, then DUMP by
    // Left Ctrl + Right Ctrl, each seen on the DUMP button. The recording
    // positions of the click and of the DUMP.
    struct Cycle {
        long start = 0;
        long dump = 0;
    };
    Cycle delay_then_dump();
    // Clicks START DELAY, waits for DUMP to arm, then until the filler has
    // played and `delayed_seconds` of delayed input have run. Returns the
    // recording position of the click.
    long enter_delay(double delayed_seconds);

  private:
    WorkFolder folder_;
    std::unique_ptr<ProgramRig> rig_;
    Audio signal_;
    long play_frame_ = -1;
    std::filesystem::path filler_path_;
    Audio recording_;

    void launch();
};

// CPU time the process has used so far, user and system, in seconds.
double process_cpu_seconds(pid_t pid);

// Processes that keep every core busy at normal priority until they go.
class BusyLoad {
  public:
    explicit BusyLoad(unsigned processes);

  private:
    std::vector<std::unique_ptr<ChildProcess>> processes_;
};

}  // namespace velmora::e2e
