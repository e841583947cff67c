// Chooses the program's audio backend: the sound server through libpulse when a
// PulseAudio-protocol server (PulseAudio, or PipeWire's pulse server) answers,
// else PortAudio for the host APIs without a server (ALSA hardware, JACK).
#pragma once

#include <memory>

#include "audio/audio_backend.h"

namespace velmora {

struct AudioBackendChoice {
    std::unique_ptr<AudioBackend> backend;
    // PortAudio in place of a server that did not answer (or could not be used):
    // a server may still come up, as on a log-in where it starts after the program.
    bool stands_in_for_server = false;
};

// The sound server's backend when `server_answers` and it can be opened, else
// PortAudio. Throws AudioError when PortAudio cannot start either.
AudioBackendChoice choose_audio_backend(bool server_answers);

// The sound server's backend; throws AudioError when it cannot be opened.
std::unique_ptr<AudioBackend> open_server_audio_backend();

}  // namespace velmora
