// One run of the real program through two delay cycles, driven from outside:
// a known noise signal plays into the input sink, the output sink's monitor
// is recorded from before the first START DELAY to the end, START DELAY is
// clicked, and each delay is dumped, first by the space bar, then by Left
// Ctrl + Right Ctrl. What the run saw is kept for the checks: the recording,
// where in it each action happened, the colours of the two big buttons, and
// the Audit Trail files.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/desktop.h"
#include "e2e/test_audio.h"

namespace velmora::e2e {

// The filler that the test hands the program: 2.5 s, so the delay is 2.5 s.
inline constexpr long FILLER_FRAMES = 110250;
inline constexpr double FILLER_TONE_LEFT_HZ = 440.0;
inline constexpr double FILLER_TONE_RIGHT_HZ = 660.0;
// The program's audio block and its fades, as the product defines them.
inline constexpr long BLOCK_FRAMES = 1024;
inline constexpr double FADE_SECONDS = 1.0;
// How long delayed audio runs before each DUMP.
inline constexpr double DELAYED_SECONDS_BEFORE_DUMP = 2.5;
// Audit Trail recording length: 60 s at 44100 Hz.
inline constexpr long AUDIT_TRAIL_FRAMES = 2646000;

// The program runs in a time zone of its own, 5 h 30 min east of UTC (a POSIX
// rule, so no zone database is needed): the Audit Trail file names, which carry
// the local time, then differ from UTC on every machine.
inline constexpr char PROGRAM_TIME_ZONE[] = "VLM-5:30";
inline constexpr std::chrono::minutes PROGRAM_UTC_OFFSET{5 * 60 + 30};

enum class DumpTrigger { SpaceBar, DualCtrl };

struct DelayCycle {
    DumpTrigger trigger = DumpTrigger::SpaceBar;
    // Recording positions (frames) reached when the action was taken.
    long start_frame = -1;
    long dump_frame = -1;
    std::chrono::system_clock::time_point dump_time;  // when the DUMP was triggered
    // When the trigger left the DUMP button armed, the run ended that delay
    // with Left Ctrl + Right Ctrl here, so the next cycle starts from live audio.
    std::optional<long> rescue_dump_frame;
    // Pixels of the START DELAY face and of the DUMP button's background.
    std::optional<Rgb> start_face_before;
    std::optional<Rgb> start_face_after_click;
    std::optional<Rgb> start_face_after_dump;
    std::optional<Rgb> dump_face_after_click;
    std::optional<Rgb> dump_face_after_dump;
    // The Audit Trail files (DUMP_*.wav) present once this DUMP's file had
    // appeared, or when the wait for it ended.
    std::vector<std::string> audit_files;
};

struct AuditTrailFile {
    std::string name;
    WavFile wav;
};

struct ScenarioResult {
    // Why the run could not be driven to its end; empty when it was.
    std::string error;

    Audio signal;  // what was played into the input sink, from its first frame
    long filler_frames = 0;
    Audio recording;       // the output sink's monitor, from before the program started
    long play_frame = -1;  // recording position when the player started
    std::array<DelayCycle, 2> cycles{};

    std::vector<std::string> audit_folder_entries;  // every name left in the folder
    std::vector<AuditTrailFile> audit_trail_files;  // the DUMP_*.wav files, oldest name first
    bool program_alive_at_end = false;
    std::string program_log_tail;
};

// Runs the whole scenario with `program` (the velmora executable) in the
// current session (DISPLAY, PULSE_SERVER and a private XDG_CONFIG_HOME must be
// set). Files go to `work_folder`.
ScenarioResult run_delay_scenario(const std::filesystem::path& program,
                                  const std::filesystem::path& work_folder);

}  // namespace velmora::e2e
