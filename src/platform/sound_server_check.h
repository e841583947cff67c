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

// How long a caller on the GUI thread waits for the check at most, and how long
// an answer counts as current.
inline constexpr std::chrono::milliseconds SOUND_SERVER_WAIT_BOUND{250};
inline constexpr std::chrono::milliseconds SOUND_SERVER_ANSWER_FRESH{1000};

// pulse_server_reachable for callers that must not stall: the check runs on a
// thread of its own. A healthy server answers within milliseconds; a server that
// hangs costs the caller at most `wait` (the first call of a run waits for
// the check's own time-out, since there is no earlier answer), after which the last answer (false
// when there is none) stands while the check finishes in the background. An
// answer younger than SOUND_SERVER_ANSWER_FRESH is given at once. Never fails.
bool pulse_server_available(std::chrono::milliseconds wait = SOUND_SERVER_WAIT_BOUND);

}  // namespace velmora::platform
