// Whether a PulseAudio-protocol sound server (PulseAudio, or PipeWire's pulse
// server) answers: the per-application capture works through it.
#pragma once

#include <chrono>

namespace velmora::platform {

// Long enough for a busy local server, short enough that a hung one does not freeze
// the window that asks.
inline constexpr std::chrono::milliseconds SOUND_SERVER_CHECK_TIMEOUT{1500};

// Connects to the default server (PULSE_SERVER, else the user's socket) and hangs up
// again. Never starts a server and never fails: any problem is the answer false.
bool pulse_server_reachable(std::chrono::milliseconds timeout = SOUND_SERVER_CHECK_TIMEOUT);

}  // namespace velmora::platform
