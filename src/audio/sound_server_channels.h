// The ALSA plugin devices "pulse" and "default" route to the sound server and
// report a 32-channel ceiling that says nothing about what they carry. The
// channel counts of the server's default source and sink stand in for it, so a
// stereo set-up opens a stereo stream.
#pragma once

#include <optional>

#include "audio/device_record.h"

namespace velmora {

struct ServerChannels {
    int source_channels = 0;  // the default source's channels; 0 when it has none
    int sink_channels = 0;    // the default sink's channels; 0 when it has none
};

// Asks the sound server (PulseAudio protocol) for its default source's and
// sink's channel counts; none when no server answers in time. Never spawns a server.
std::optional<ServerChannels> query_sound_server_channels();

// Whether a device is one of the ALSA plugin devices that stand for the sound server.
bool is_sound_server_device(const DeviceRecord& device);

// Replaces the ceilings of a sound-server device by the server's counts; a
// device that captures (or plays) nothing keeps 0, and a count the server does
// not know leaves the device's own value.
void apply_sound_server_channels(DeviceRecord& device, const ServerChannels& server);

}  // namespace velmora
