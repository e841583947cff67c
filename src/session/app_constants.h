// Constants shared by the entry, the main window and the audio session.
#pragma once

#include <string_view>

#include "session/input_modes.h"

namespace velmora {

inline constexpr double MAX_DELAY_SECONDS = 30.0;
inline constexpr int SAMPLE_RATE = 44100;
inline constexpr int BLOCK_SIZE = 1024;
inline constexpr double FADE_DURATION = 1.0;

// Linear levels, full scale 1.0.
inline constexpr double INPUT_THRESHOLD = 0.005;
inline constexpr double SIGNAL_CHECK_THRESHOLD = 0.01;
// Seconds.
inline constexpr double LED_STATE_CHANGE_THRESHOLD = 0.5;

inline constexpr int SPLASH_DISPLAY_TIME_MS = 800;
inline constexpr int MAX_SPLASH_WIDTH = 400;
inline constexpr int MAX_SPLASH_HEIGHT = 300;

}  // namespace velmora
