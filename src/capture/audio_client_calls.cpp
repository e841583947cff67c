/*
 * Wraps the audio-client calls so that callers get plain return values and exceptions instead of
 * result codes and out-parameters. Set-up calls and the buffer fetch go through check(), which
 * throws on a failing code. Stopping, releasing and asking for the packet size swallow failures.
 * Where a call hands back an object, a success code with a null pointer is also treated as an
 * error.
 */
#include "capture/audio_client_calls.h"

#include <cstdio>

namespace velmora {
namespace {

// Only negative codes throw; a positive code counts as success and is dropped here.
void check(std::string_view prefix, ResultCode hr) {
    if (_hr_failed(hr)) {
        throw CaptureError(result_text(prefix, hr));
    }
}

}  // namespace

std::string result_text(std::string_view prefix, ResultCode hr) {
    // Eight hex digits and the terminating null. The cast to 32 unsigned bits makes a negative
    // code print as its bit pattern: -1 gives FFFFFFFF, and 5 gives 00000005.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return std::string(prefix) + digits;
}

void _audio_client_initialize(platform::AudioClient& client, std::uint32_t flags,
                              const platform::WaveFormat& format) {
    check("IAudioClient.Initialize failed: 0x", client.initialize(flags, format));
}

std::uint32_t _audio_client_get_buffer_size(platform::AudioClient& client) {
    std::uint32_t frames = 0;
    check("GetBufferSize failed: 0x", client.get_buffer_size(&frames));
    return frames;
}

void _audio_client_start(platform::AudioClient& client) {
    check("IAudioClient.Start failed: 0x", client.start());
}

// Takes a pointer, unlike the other calls, so it can be called when no client was ever obtained.
void _audio_client_stop(platform::AudioClient* client) {
    if (client != nullptr) {
        static_cast<void>(client->stop());
    }
}

void _audio_client_set_event(platform::AudioClient& client,
                             std::shared_ptr<platform::CaptureEvent> event) {
    check("SetEventHandle failed: 0x", client.set_event_handle(std::move(event)));
}

std::shared_ptr<platform::AudioCaptureClient> _audio_client_get_capture_client(
    platform::AudioClient& client) {
    constexpr std::string_view prefix = "GetService(IAudioCaptureClient) failed: 0x";
    std::shared_ptr<platform::AudioCaptureClient> capture;
    const ResultCode hr = client.get_capture_client(&capture);
    check(prefix, hr);
    // Success without an object still throws, so callers need no null test. The text then carries
    // the success code, for example 0x00000000.
    if (!capture) {
        throw CaptureError(result_text(prefix, hr));
    }
    return capture;
}

std::uint32_t _capture_get_next_packet_size(platform::AudioCaptureClient& capture) {
    std::uint32_t frames = 0;
    // A failure looks the same as an empty queue: the caller sees 0 frames and cannot tell the two
    // apart.
    if (_hr_failed(capture.get_next_packet_size(&frames))) {
        return 0;
    }
    return frames;
}

CapturePacket _capture_get_buffer(platform::AudioCaptureClient& capture) {
    CapturePacket packet;
    // Nothing is copied: packet.data is the pointer the call filled in, and the packet does not
    // own it.
    check("GetBuffer failed: 0x", capture.get_buffer(&packet.data, &packet.frames, &packet.flags));
    return packet;
}

void _capture_release_buffer(platform::AudioCaptureClient& capture, std::uint32_t frames) {
    static_cast<void>(capture.release_buffer(frames));
}

std::shared_ptr<platform::AudioClient> _async_get_activate_result(
    platform::ActivationOperation& operation) {
    ResultCode activate_result = 0;
    std::shared_ptr<platform::AudioClient> client;
    // Two codes are tested in order: whether the result could be fetched, then whether the
    // activation itself succeeded. The second starts at 0, which reads as success, so it means
    // something only after the first has passed.
    check("GetActivateResult failed: 0x", operation.get_activate_result(&activate_result, &client));
    check("Activation failed: 0x", activate_result);
    if (!client) {
        throw CaptureError("Activation returned null IAudioClient");
    }
    return client;
}

}  // namespace velmora
