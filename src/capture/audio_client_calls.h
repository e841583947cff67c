// One function per audio-client call the capture makes: each turns a failing
// result code into a CaptureError whose text names the call and ends in "0x"
// and the code's eight upper-case hex digits. The calls whose failure the
// capture tolerates (stop, release, packet size) never fail.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/audio_client.h"

namespace velmora {

struct CaptureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using platform::ResultCode;

// True for a failure: the code is negative as a signed 32-bit value.
constexpr bool _hr_failed(ResultCode hr) {
    return hr < 0;
}
constexpr bool _hr_failed(std::uint32_t hr) {
    return _hr_failed(platform::result_code(hr));
}

// `prefix` (ending in "0x") followed by the code as eight upper-case hex digits.
std::string result_text(std::string_view prefix, ResultCode hr);

struct CapturePacket {
    const std::uint8_t* data = nullptr;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
};

void _audio_client_initialize(platform::AudioClient& client, std::uint32_t flags,
                              const platform::WaveFormat& format);
std::uint32_t _audio_client_get_buffer_size(platform::AudioClient& client);
void _audio_client_start(platform::AudioClient& client);
void _audio_client_stop(platform::AudioClient* client);  // null: nothing
void _audio_client_set_event(platform::AudioClient& client,
                             std::shared_ptr<platform::CaptureEvent> event);
std::shared_ptr<platform::AudioCaptureClient> _audio_client_get_capture_client(
    platform::AudioClient& client);
std::uint32_t _capture_get_next_packet_size(platform::AudioCaptureClient& capture);  // 0 on failure
CapturePacket _capture_get_buffer(platform::AudioCaptureClient& capture);
void _capture_release_buffer(platform::AudioCaptureClient& capture, std::uint32_t frames);
std::shared_ptr<platform::AudioClient> _async_get_activate_result(
    platform::ActivationOperation& operation);

}  // namespace velmora
