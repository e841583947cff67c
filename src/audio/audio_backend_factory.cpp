#include "audio/audio_backend_factory.h"

#include "audio/portaudio_backend.h"
#include "audio/pulse_backend.h"
#include "platform/sound_server_check.h"
#include "support/app_logging.h"

namespace velmora {

std::unique_ptr<AudioBackend> make_audio_backend() {
    if (platform::pulse_server_reachable()) {
        try {
            auto backend = std::make_unique<PulseBackend>();
            app_log().info("Audio devices: the sound server's sources and sinks");
            return backend;
        } catch (const AudioError& e) {
            app_log().warning("Sound server backend unavailable, using PortAudio: %s", e.what());
        }
    }
    app_log().info("Audio devices: PortAudio (no sound server reachable)");
    return std::make_unique<PortAudioBackend>();
}

}  // namespace velmora
