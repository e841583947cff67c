/*
 * Tries the sound server's backend when the caller found a server and falls back to PortAudio if
 * that fails with AudioError; a failure of PortAudio itself reaches the caller.
 */
#include "audio/audio_backend_factory.h"

#include "audio/portaudio_backend.h"
#include "audio/pulse_backend.h"
#include "support/app_logging.h"

namespace velmora {

std::unique_ptr<AudioBackend> open_server_audio_backend() {
    auto backend = std::make_unique<PulseBackend>();
    // Logged after construction, so a constructor that throws leaves no line claiming the server.
    app_log().info("Audio devices: the sound server's sources and sinks");
    return backend;
}

AudioBackendChoice choose_audio_backend(bool server_answers) {
    if (server_answers) {
        try {
            return {.backend = open_server_audio_backend(), .stands_in_for_server = false};
        } catch (const AudioError& e) {
            app_log().warning("Sound server backend unavailable, using PortAudio: %s", e.what());
        }
    }
    app_log().info("Audio devices: PortAudio (no sound server reachable)");
    return {.backend = std::make_unique<PortAudioBackend>(), .stands_in_for_server = true};
}

}  // namespace velmora
