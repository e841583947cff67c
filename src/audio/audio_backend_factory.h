// Chooses the program's audio backend: the sound server through libpulse when a
// PulseAudio-protocol server (PulseAudio, or PipeWire's pulse server) answers,
// else PortAudio for the host APIs without a server (ALSA hardware, JACK).
#pragma once

#include <memory>

#include "audio/audio_backend.h"

namespace velmora {

// Throws AudioError when neither backend can start.
std::unique_ptr<AudioBackend> make_audio_backend();

}  // namespace velmora
