// Records what one process tree renders (include), or what every process but
// one tree renders (exclude), on a thread of its own, into a float ring from
// which the audio output thread takes one block at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "capture/capture_ring.h"
#include "engine/audio_block.h"
#include "platform/audio_client.h"

namespace velmora {

inline constexpr std::string_view MODE_INCLUDE = "include";
inline constexpr std::string_view MODE_EXCLUDE = "exclude";

// What a capture runs against; the defaults are the running system.
struct CaptureEnvironment {
    std::shared_ptr<platform::LoopbackAudioSystem> system;
    std::function<bool()> supported;
    std::chrono::milliseconds start_timeout{15000};
    std::chrono::milliseconds activation_timeout{15000};
    std::chrono::milliseconds stop_timeout{3000};
    std::chrono::milliseconds wait_timeout{50};
};
CaptureEnvironment system_capture_environment();

struct CaptureRun;

class ProcessLoopbackCapture {
  public:
    // Throws std::runtime_error when per-application capture is not available and
    // std::invalid_argument for a mode other than MODE_INCLUDE or MODE_EXCLUDE.
    // Starts nothing.
    ProcessLoopbackCapture(int pid, std::string_view mode = MODE_INCLUDE, int sample_rate = 44100,
                           int channels = 2, int block_size = 1024, double queue_seconds = 2.0,
                           CaptureEnvironment environment = system_capture_environment());
    ~ProcessLoopbackCapture();
    ProcessLoopbackCapture(const ProcessLoopbackCapture&) = delete;
    ProcessLoopbackCapture& operator=(const ProcessLoopbackCapture&) = delete;

    // Starts the capture thread and returns once audio is being captured; throws
    // CaptureError with the thread's failure, or "Timed out starting process
    // loopback capture". Returns at once while this object's thread runs.
    void start();
    // Ends the capture thread (waiting at most the stop bound) and empties the
    // ring. Never fails.
    void stop();
    // frames × channels: the oldest buffered frames, then silence. Never fails.
    AudioBlock read(int frames);
    // The same into `out` (frames × channels) without allocating: for the audio
    // thread. Returns the frames that came from the ring.
    std::size_t read_into(float* out, std::size_t frames) noexcept;
    // Appends captured frames (frames × columns); for the capture thread.
    void _push(const float* samples, std::size_t frames, std::size_t columns);

    // The text of the capture thread's last failure.
    std::optional<std::string> last_error() const;
    // Whether this object's current capture thread still runs.
    bool thread_alive() const;

    const int pid;
    const std::string mode;
    const int sample_rate;
    const int channels;
    const int block_size;
    std::size_t queue_capacity() const { return _ring->capacity(); }
    std::size_t buffered_frames() const { return _ring->available(); }

  private:
    CaptureEnvironment environment_;
    std::shared_ptr<CaptureRing> _ring;
    // The state of the current capture thread, shared with it so that a thread
    // that outlives stop() or this object never touches freed memory.
    std::shared_ptr<CaptureRun> run_;
    std::thread _thread;
};

}  // namespace velmora
