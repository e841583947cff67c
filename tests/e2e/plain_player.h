// A plain player beside the program: paplay plays a signal into a sink of its
// own, and parec records that sink's monitor as the rig records the program's
// output. What the sound server drops by itself reaches both recordings, so
// the gaps on the program's output are judged against the plain player's over
// the same time rather than against none.
#pragma once

#include <filesystem>
#include <memory>

#include "e2e/child_process.h"
#include "e2e/test_audio.h"

namespace velmora::e2e {

class PlainPlayer {
  public:
    // Adds the sink "velmora_beside", starts recording its monitor and then
    // plays `signal` into it with the output latency of a desktop player.
    // Files go to `work`.
    PlainPlayer(const std::filesystem::path& work, const Audio& signal);
    PlainPlayer(const PlainPlayer&) = delete;
    PlainPlayer& operator=(const PlainPlayer&) = delete;

    // Frames of its recording so far.
    long recorded_frames() const;
    // Stops player and recorder and reads what was recorded.
    Audio stop();

  private:
    std::filesystem::path recording_path_;
    std::unique_ptr<ChildProcess> recorder_;
    std::unique_ptr<ChildProcess> player_;
};

}  // namespace velmora::e2e
