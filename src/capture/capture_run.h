// The state one capture thread shares with the object that started it. Each
// start makes a new one, so a thread that outlived its stop keeps to its own
// flags and never captures for a later start.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/capture_ring.h"
#include "platform/audio_client.h"
#include "support/manual_reset_event.h"

namespace velmora {

struct CaptureRun {
    std::shared_ptr<platform::LoopbackAudioSystem> system;
    std::shared_ptr<CaptureRing> ring;
    std::uint32_t pid = 0;
    bool include_tree = true;
    int sample_rate = 0;
    int channels = 0;
    std::chrono::milliseconds activation_timeout{0};
    std::chrono::milliseconds wait_timeout{0};

    ManualResetEvent stop;     // asks the thread to end
    ManualResetEvent settled;  // the capture runs, or the thread failed
    ManualResetEvent ended;    // the thread has cleaned up and is returning
    std::atomic<bool> started{false};

    void fail(std::string text);
    std::optional<std::string> last_error() const;

  private:
    mutable std::mutex error_mutex_;
    std::optional<std::string> last_error_;
};

// The body of the capture thread.
void run_capture(const std::shared_ptr<CaptureRun>& run);

}  // namespace velmora
