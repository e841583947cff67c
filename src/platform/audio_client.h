// The audio-client contract that the process loopback capture drives: an
// activation for one process tree that completes on another thread, an audio
// client that is initialised, started and stopped, an event that says data is
// ready, and a capture client that hands out packets of 16-bit frames. Every
// call answers with a result code, negative meaning failure, so the capture can
// report exactly which step failed. The Linux implementation sits on the
// PulseAudio-protocol sound server; tests implement it with fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace velmora::platform {

// Signed 32-bit result of every call: negative is a failure.
using ResultCode = std::int32_t;

constexpr ResultCode result_code(std::uint32_t bits) {
    return static_cast<ResultCode>(bits);
}

inline constexpr ResultCode S_OK = 0;
inline constexpr ResultCode S_FALSE = 1;
inline constexpr ResultCode E_NOTIMPL = result_code(0x80004001u);
inline constexpr ResultCode E_NOINTERFACE = result_code(0x80004002u);
inline constexpr ResultCode E_POINTER = result_code(0x80004003u);
inline constexpr ResultCode E_FAIL = result_code(0x80004005u);
inline constexpr ResultCode E_INVALIDARG = result_code(0x80070057u);
inline constexpr ResultCode RPC_E_CHANGED_MODE = result_code(0x80010106u);
// The sound server or the connection to it went away.
inline constexpr ResultCode AUDCLNT_E_DEVICE_INVALIDATED = result_code(0x88890004u);
inline constexpr ResultCode AUDCLNT_E_NOT_INITIALIZED = result_code(0x88890001u);
inline constexpr ResultCode AUDCLNT_E_ALREADY_INITIALIZED = result_code(0x88890002u);
inline constexpr ResultCode AUDCLNT_E_UNSUPPORTED_FORMAT = result_code(0x88890008u);
inline constexpr ResultCode AUDCLNT_E_SERVICE_NOT_RUNNING = result_code(0x88890010u);

// Stream flags of initialize: a loopback stream that signals an event, with the
// server converting to the requested format.
inline constexpr std::uint32_t AUDCLNT_STREAMFLAGS_LOOPBACK = 0x00020000u;
inline constexpr std::uint32_t AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000u;
inline constexpr std::uint32_t AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY = 0x08000000u;
inline constexpr std::uint32_t AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM = 0x80000000u;

// Packet flag: the packet is to be taken as silence whatever its samples hold.
inline constexpr std::uint32_t AUDCLNT_BUFFERFLAGS_SILENT = 2u;

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// The requested capture format.
struct WaveFormat {
    std::uint16_t format_tag = WAVE_FORMAT_PCM;
    std::uint16_t channels = 0;
    std::uint32_t samples_per_sec = 0;
    std::uint32_t avg_bytes_per_sec = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
};

enum class WaitResult { signalled, timeout, failed };

// An auto-reset event: a wait consumes the signal.
class CaptureEvent {
  public:
    virtual ~CaptureEvent() = default;
    virtual void signal() = 0;
    virtual WaitResult wait(std::chrono::milliseconds timeout) = 0;
};

// Hands out the captured packets, oldest first. A packet stays valid until it is
// released; the next packet is available only after that.
class AudioCaptureClient {
  public:
    virtual ~AudioCaptureClient() = default;
    virtual ResultCode get_next_packet_size(std::uint32_t* frames) = 0;
    virtual ResultCode get_buffer(const std::uint8_t** data, std::uint32_t* frames,
                                  std::uint32_t* flags) = 0;
    virtual ResultCode release_buffer(std::uint32_t frames) = 0;
};

class AudioClient {
  public:
    virtual ~AudioClient() = default;
    virtual ResultCode initialize(std::uint32_t stream_flags, const WaveFormat& format) = 0;
    virtual ResultCode get_buffer_size(std::uint32_t* frames) = 0;
    virtual ResultCode start() = 0;
    virtual ResultCode stop() = 0;
    // The client signals `event` whenever a packet is ready.
    virtual ResultCode set_event_handle(std::shared_ptr<CaptureEvent> event) = 0;
    // The capture client of an initialised client; `*out` stays null on failure.
    virtual ResultCode get_capture_client(std::shared_ptr<AudioCaptureClient>* out) = 0;
};

// The outcome of one activation, read by the completion handler.
class ActivationOperation {
  public:
    virtual ~ActivationOperation() = default;
    // The call's own result; `*activate_result` is the activation's, `*client`
    // the audio client it produced (null on failure).
    virtual ResultCode get_activate_result(ResultCode* activate_result,
                                           std::shared_ptr<AudioClient>* client) = 0;
};

// Implemented by the capture: called once, on a thread of the audio system,
// when an activation has ended.
class ActivationCompletionHandler {
  public:
    virtual ~ActivationCompletionHandler() = default;
    virtual ResultCode activate_completed(ActivationOperation& operation) = 0;
};

// The audio system as the capture uses it.
class LoopbackAudioSystem {
  public:
    virtual ~LoopbackAudioSystem() = default;
    // Per-thread set-up and tear-down of the audio system's thread state:
    // S_OK, S_FALSE (already set up) or RPC_E_CHANGED_MODE (set up otherwise;
    // the thread then does not tear down) are accepted.
    virtual ResultCode thread_initialize() = 0;
    virtual void thread_uninitialize() = 0;
    // Starts the activation of an audio client that captures what process
    // `process_id` and its children render (include_tree) or what every other
    // process renders. The handler is called later, on another thread; the
    // system holds it until then.
    virtual ResultCode activate_process_loopback(
        std::uint32_t process_id, bool include_tree,
        std::shared_ptr<ActivationCompletionHandler> handler,
        std::shared_ptr<ActivationOperation>* operation) = 0;
    // A new auto-reset event, or null.
    virtual std::shared_ptr<CaptureEvent> create_event() = 0;
};

// The sound server's implementation (PulseAudio protocol).
LoopbackAudioSystem& system_loopback_audio_system();

}  // namespace velmora::platform
