// The real program on the test session's sound server, with everything a
// scenario drives it by: a player feeding a signal into the input sink, a
// recorder on the output sink's monitor, clicks and keys on the window, its
// buttons' colours and the status line as the screen and a screen reader show
// them, and the sound server itself. Files go to a work folder of the scenario.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/desktop.h"
#include "e2e/test_audio.h"

namespace velmora::e2e {

using SteadyTime = std::chrono::steady_clock::time_point;

// One text that the status line showed, and from when.
struct StatusText {
    SteadyTime seen;
    std::string text;
};

// Starts parec on the monitor of `sink`, `command` (a real-time priority, or
// nothing) before it, recording 16-bit stereo at 44.1 kHz into `path`, and
// returns once it has written its first frames. Throws, with the end of `log`,
// when it writes nothing within 10 s.
std::unique_ptr<ChildProcess> start_monitor_recording(const std::string& sink,
                                                      std::vector<std::string> command,
                                                      const std::filesystem::path& path,
                                                      const std::filesystem::path& log);

class ProgramRig {
  public:
    ProgramRig(const std::filesystem::path& program, const std::filesystem::path& work_folder);
    ~ProgramRig();
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    const std::filesystem::path& work() const { return work_; }
    std::filesystem::path audit_folder() const { return work_ / "audit_trail"; }

    // Writes the filler and the settings the program finds at start: input from
    // the monitor of the sink "velmora_in", output to the sink "velmora_out" (by
    // their descriptions), that filler and an Audit Trail folder of the rig's own.
    // With a `source_application`, the input is that program's audio instead.
    void write_settings(const Audio& filler, const std::string& source_application = "");
    // Writes the filler into the work folder as a WAV file; its path.
    std::filesystem::path write_filler(const Audio& filler) const;
    // Where the program keeps its settings in the test session.
    static std::filesystem::path settings_file();
    // The values in that file by key ("input_device" ...).
    static std::map<std::string, std::string> saved_settings();

    // Runs the command at real-time priority (chrt -f), as a desktop's
    // players and recorders run, from the next start_* call on.
    void use_real_time_priority(bool on) { real_time_ = on; }

    // Starts recording the output sink's monitor into a new file and waits for
    // its first frames; a recording already running is stopped first.
    void start_recorder();
    // Frames of the current recording so far.
    long recorded_frames() const;
    // Stops the recorder and reads what it recorded.
    Audio stop_recorder();

    // Reads the status line of the program started next (see status_history).
    void watch_status_line() { watch_status_ = true; }
    // Starts the program and waits for its main window to show START DELAY
    // ready, then lets the stream settle.
    void start_program(std::vector<std::string> extra_environment = {});
    pid_t program_pid() const;
    bool program_running();
    void stop_program();

    // Plays `signal` into the input sink from its first frame and returns the
    // recording position then.
    long start_player(const Audio& signal, const std::string& name = "signal");
    void stop_player();
    bool player_running();

    // START DELAY by a click; waits for DUMP to arm. Returns the recording
    // position at the click.
    long click_start_delay();
    // DUMP by the space bar or by Left Ctrl + Right Ctrl.
    void dump_by_space_bar();
    static void dump_by_dual_ctrl();

    // The face of START DELAY and the background of DUMP now, and waits for
    // either to become (or, with `wanted` false, to leave) a colour.
    std::optional<Rgb> start_face() const;
    std::optional<Rgb> dump_face() const;
    std::optional<Rgb> watch_start_face(const char* colour, bool wanted) const;
    std::optional<Rgb> watch_dump_face(const char* colour, bool wanted,
                                       std::chrono::milliseconds timeout) const;
    std::optional<Rgb> watch_dump_face(const char* colour, bool wanted) const;
    void save_screenshot(const std::string& name) const;

    // Every text the status line has shown since the program started, read
    // through the accessibility bus.
    std::vector<StatusText> status_history() const;
    // Waits until the status line takes on a text starting with `prefix` at
    // `since` or later; the first such text, or none by the deadline.
    std::optional<StatusText> wait_for_status(const std::string& prefix, SteadyTime since,
                                              std::chrono::milliseconds timeout) const;

    std::vector<std::string> audit_trail_names() const;
    // The Audit Trail files once `count` are there, or when the wait ends.
    std::vector<std::string> wait_for_audit_trail_files(std::size_t count) const;
    std::vector<std::string> audit_folder_entries() const;

    // The program's own output, less the audio libraries' device probing.
    std::string program_log_tail(std::size_t max_bytes = 4000) const;

  private:
    std::vector<std::string> with_priority(std::vector<std::string> argv) const;
    void start_status_watch();

    const std::filesystem::path program_path_;
    const std::filesystem::path work_;
    bool real_time_ = false;
    bool watch_status_ = false;
    int recordings_ = 0;
    std::filesystem::path recording_path_;
    WindowGeometry window_;
    std::optional<Screen> screen_;
    // Stopped in reverse order of start: player, watch, program, recorder.
    std::unique_ptr<ChildProcess> recorder_;
    std::unique_ptr<ChildProcess> program_;
    std::unique_ptr<ChildProcess> status_watch_;
    std::unique_ptr<ChildProcess> player_;
};

// The test session's sound server, through tests/harness/sound-server.sh.
namespace sound_server {
// "pulseaudio" or "pipewire".
std::string name();
bool is_pipewire();
// The score that a faithful copy through the server reaches: PulseAudio passes
// the samples unchanged; PipeWire resamples every stream to its 48 kHz graph
// and back, and its copies score about 0.97 to 0.98.
double faithful_copy_score();
void kill();
void start();
// Raises the server's threads to real-time priority.
void raise_to_real_time();
// The index of the module that made the test sink `sink`; none when it is gone.
std::optional<int> sink_module(const std::string& sink);
void unload_module(int index);
// Creates the test sink `sink` as the session's start does.
void add_sink(const std::string& sink);
// Where the server sends streams whose own device went away.
void set_defaults(const std::string& sink, const std::string& source);
}  // namespace sound_server

std::string required_env(const char* name);

}  // namespace velmora::e2e
