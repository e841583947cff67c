// The device lists of the late sound server's tests, for the session's and the
// window's alike: the stand-in layer lists ALSA names, the server its own.
#pragma once

#include <vector>

#include "session/fake_audio_backend.h"

namespace velmora::testing {

inline const std::vector<DeviceRecord> ALSA_DEVICES = {
    device(0, "HDA Intel PCH: ALC257 Analog (hw:0,0)", 2, 2),
    device(1, "default", 32, 32),
};
inline const std::vector<DeviceRecord> SERVER_DEVICES = {
    device(0, "Monitor of velmora_in", 2, 0),
    device(1, "Built-in Audio Analog Stereo", 2, 0),
    device(2, "velmora_out", 0, 2),
};

}  // namespace velmora::testing
