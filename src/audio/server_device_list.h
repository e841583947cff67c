// The sound server's sources and sinks as the device list shows them: real
// inputs first, then the monitors of sinks (they capture what a sink plays),
// then the sinks; each named by its description (told apart from a twin by
// the server's own name), with its own channel count, under one host API that
// stands for the server.
#pragma once

#include <string>
#include <vector>

#include "audio/device_record.h"

namespace velmora {

inline constexpr int SOUND_SERVER_HOSTAPI = 0;
inline constexpr const char* SOUND_SERVER_HOSTAPI_NAME = "PulseAudio";

// One source or sink of the server.
struct ServerDevice {
    std::string server_name;  // the server's own name: streams are opened on it
    std::string description;  // the server's description of it
    std::string monitor_of;   // for a monitor: the server name of the sink it captures
    std::string name;         // the listed name, set by order_server_devices
    int channels = 0;
    int sample_rate = 0;
    bool is_source = false;
    bool is_monitor = false;  // a source that captures a sink's output
};

// The server's devices in list order: real sources, monitors, sinks, each group in
// the server's order, each with its listed name (listed_device_name).
std::vector<ServerDevice> order_server_devices(const std::vector<ServerDevice>& sources,
                                               const std::vector<ServerDevice>& sinks);

// The name a device is listed, shown and saved by: its description, unless
// another device on the same side (sources or sinks) has that description too;
// then "<description> (<server name>)". The server keys its own memory of
// devices on that name, so twins keep their names across restarts and
// reboots, and a device with a description of its own keeps the plain one.
std::string listed_device_name(const ServerDevice& device,
                               const std::vector<ServerDevice>& same_side);

// The record of the device at `index` in the ordered list.
DeviceRecord server_device_record(const ServerDevice& device, int index);

}  // namespace velmora
