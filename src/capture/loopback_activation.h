// Turns a process id and include/exclude into an audio client: starts the
// activation and waits, with a bound, for the audio system to complete it on
// a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio_client.h"
#include "support/manual_reset_event.h"

namespace velmora {

inline constexpr std::chrono::milliseconds ACTIVATION_TIMEOUT{15000};

// What one completion leaves for the waiting activation. Shared with the
// completion handler, so a completion that arrives after the wait gave up
// still writes into live memory.
struct _HandlerState {
    ManualResetEvent event;  // set once the fields below are written
    std::mutex mutex;
    platform::ResultCode hr = platform::S_OK;
    std::shared_ptr<platform::AudioClient> audio_client;
    std::optional<std::string> error;
};

// The completion handler handed to the audio system.
std::shared_ptr<platform::ActivationCompletionHandler> _make_completion_handler(
    std::shared_ptr<_HandlerState> state);

// Blocks for at most `timeout`; throws CaptureError with the failing step's text.
std::shared_ptr<platform::AudioClient> _activate_audio_client(
    platform::LoopbackAudioSystem& system, std::uint32_t process_id, bool include_tree,
    std::chrono::milliseconds timeout = ACTIVATION_TIMEOUT);

}  // namespace velmora
