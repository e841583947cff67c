// ALSA's plugin devices ("default", "dmix", a plug of the user's own) convert
// to whatever channel count is asked of them, so the audio library reports a
// ceiling (32 or 128) instead of what the device carries. A stream that opens
// that many channels makes a recording ring of over a gigabyte for nothing.
// The device's own channels are those of its configured slave, which ALSA
// reports when the plug is opened without channel conversion.
#pragma once

#include <optional>
#include "audio/device_record.h"

namespace velmora {

struct AlsaChannels {
    std::optional<int> capture;   // none when the device cannot capture or open
    std::optional<int> playback;  // likewise for playing
};

// Opens the device's ALSA PCM (its name) in each direction it reports channels
// for, without blocking and without channel conversion, and reads the most
// channels it accepts.
AlsaChannels probe_alsa_channels(const DeviceRecord& device);

// Whether a device is an ALSA plugin device, named by its PCM name; the
// hardware devices ("... (hw:0,0)") report their real channels already.
bool is_alsa_plugin_device(const DeviceRecord& device);

// Lowers the device's channel counts to what ALSA says it carries; a direction
// the probe could not read keeps the reported count, and a count is never raised.
void apply_alsa_channels(DeviceRecord& device, const AlsaChannels& carried);

}  // namespace velmora
