// A plain player beside the program, and recorders of the test sinks'
// monitors. paplay plays a signal into a sink of its own, and parec records
// that sink's monitor as the rig records the program's output. What the sound
// server drops by itself reaches both recordings, so the gaps on the program's
// output are judged against the plain player's over the same time rather than
// against none.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "e2e/child_process.h"
#include "e2e/test_audio.h"

namespace velmora::e2e {

// Records the monitor of `sink` into the work folder from construction on, at
// real-time priority and with a latency, as the rig records the output.
class SinkRecorder {
  public:
    SinkRecorder(const std::filesystem::path& work, const std::string& sink);
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    long recorded_frames() const;
    // Stops recording and reads what was recorded.
    Audio stop();

  private:
    std::filesystem::path path_;
    std::unique_ptr<ChildProcess> recorder_;
};

class PlainPlayer {
  public:
    // Adds the sink "velmora_beside", starts recording its monitor and then
    // plays `signal` into it with the output latency of a desktop player.
    PlainPlayer(const std::filesystem::path& work, const Audio& signal);

    long recorded_frames() const { return recorder_.recorded_frames(); }
    // Stops player and recorder and reads what was recorded.
    Audio stop();

  private:
    SinkRecorder recorder_;
    std::unique_ptr<ChildProcess> player_;
};

}  // namespace velmora::e2e
