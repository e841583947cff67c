/*
 * Caps a device's reported channel counts at what ALSA accepts for its PCM. Probing opens and
 * closes the PCM once per direction and leaves the record untouched; lowering the counts is a
 * separate step fed with the probe's result.
 */
#include "audio/alsa_device_channels.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace velmora {
namespace {

std::optional<int> probe_direction(const std::string& name, snd_pcm_stream_t direction) {
    snd_pcm_t* pcm = nullptr;
    // Without blocking: a device another program holds answers at once.
    if (snd_pcm_open(&pcm, name.c_str(), direction, SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_CHANNELS) <
        0) {
        return std::nullopt;
    }
    std::optional<int> channels;
    snd_pcm_hw_params_t* params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) == 0) {
        unsigned int most = 0;
        if (snd_pcm_hw_params_any(pcm, params) >= 0 &&
            snd_pcm_hw_params_get_channels_max(params, &most) == 0) {
            // ALSA's maximum is unsigned and may be above INT_MAX, where a bare cast could turn
            // negative.
            channels = static_cast<int>(std::min<unsigned int>(most, INT_MAX));
        }
        snd_pcm_hw_params_free(params);
    }
    // Also reached when the parameters could not be allocated or read, so the handle is released
    // and the result stays none.
    snd_pcm_close(pcm);
    return channels;
}

void lower_to(int& reported, const std::optional<int>& carried) {
    // A carried zero counts as unknown, so a usable direction never drops to zero: 32 reported
    // with 2 carried gives 2, and 2 with 8 stays 2.
    if (reported > 0 && carried && *carried > 0) {
        reported = std::min(reported, *carried);
    }
}

}  // namespace

AlsaChannels probe_alsa_channels(const DeviceRecord& device) {
    AlsaChannels carried;
    if (device.max_input_channels > 0) {
        carried.capture = probe_direction(device.name, SND_PCM_STREAM_CAPTURE);
    }
    if (device.max_output_channels > 0) {
        carried.playback = probe_direction(device.name, SND_PCM_STREAM_PLAYBACK);
    }
    return carried;
}

bool is_alsa_plugin_device(const DeviceRecord& device) {
    return device.hostapi_name == "ALSA" && !device.name.empty() &&
           device.name.find("(hw:") == std::string::npos;
}

void apply_alsa_channels(DeviceRecord& device, const AlsaChannels& carried) {
    lower_to(device.max_input_channels, carried.capture);
    lower_to(device.max_output_channels, carried.playback);
}

}  // namespace velmora
