/*
 * Runs a table of device records through the two steps that give a sound server's channel counts
 * to a device: `is_sound_server_device` picks the records concerned, and only those reach
 * `apply_sound_server_channels`. One table thus covers both the choice of device and the merging
 * of the counts.
 */
#include "audio/sound_server_channels.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

DeviceRecord plugin(const char* name, const char* hostapi, int inputs, int outputs) {
    DeviceRecord record;
    record.name = name;
    record.hostapi_name = hostapi;
    record.max_input_channels = inputs;
    record.max_output_channels = outputs;
    return record;
}

TEST(SoundServerChannels, OnlyTheAlsaServerDevicesTakeTheServersCounts) {
    struct Case {
        DeviceRecord device;
        ServerChannels server;
        int inputs;
        int outputs;
    };
    const Case cases[] = {
        {plugin("pulse", "ALSA", 32, 32), {2, 2}, 2, 2},
        {plugin("default", "ALSA", 32, 32), {1, 6}, 1, 6},
        // A device that plays only keeps capturing nothing.
        {plugin("pulse", "ALSA", 0, 32), {2, 2}, 0, 2},
        // A count the server does not know leaves the device's own.
        {plugin("pulse", "ALSA", 32, 32), {0, 2}, 32, 2},
        {plugin("pulse", "JACK Audio Connection Kit", 32, 32), {2, 2}, 32, 32},
        {plugin("hw:0,0", "ALSA", 2, 2), {6, 6}, 2, 2},
        {plugin("Pulse", "ALSA", 32, 32), {2, 2}, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.name + " / " + c.device.hostapi_name);
        DeviceRecord device = c.device;
        // Rows that must be refused carry server counts unlike their own, such as "hw:0,0" with 2
        // against 6, so a record accepted by mistake shows up as a changed count.
        if (is_sound_server_device(device)) {
            apply_sound_server_channels(device, c.server);
        }
        EXPECT_EQ(device.max_input_channels, c.inputs);
        EXPECT_EQ(device.max_output_channels, c.outputs);
    }
}

}  // namespace
}  // namespace velmora
