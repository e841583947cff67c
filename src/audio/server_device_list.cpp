/*
 * Turns the server's separate source and sink lists into one ordered, named list, and each entry
 * into a DeviceRecord. order_server_devices() must run first, since it fills in the name that
 * server_device_record() copies. Names are worked out against the original lists, so they don't
 * depend on the order of the result.
 */
#include "audio/server_device_list.h"

#include <algorithm>

namespace velmora {

std::string listed_device_name(const ServerDevice& device,
                               const std::vector<ServerDevice>& same_side) {
    // The device is normally in same_side itself, so a count of 1 means its description is unique.
    // With two devices described as "Mic", both count 2 and both get the tagged name.
    const auto twins = std::count_if(
        same_side.begin(), same_side.end(),
        [&device](const ServerDevice& other) { return other.description == device.description; });
    if (twins <= 1) {
        return device.description;
    }
    return tagged_device_name(device.description, device.server_name);
}

std::vector<ServerDevice> order_server_devices(const std::vector<ServerDevice>& sources,
                                               const std::vector<ServerDevice>& sinks) {
    std::vector<ServerDevice> ordered;
    ordered.reserve(sources.size() + sinks.size());
    // Two passes keep the server's order within each group: sources A, monitor M, B come out as A,
    // B, M.
    for (const bool monitors : {false, true}) {
        for (const ServerDevice& source : sources) {
            if (source.is_monitor == monitors) {
                ordered.push_back(source);
            }
        }
    }
    ordered.insert(ordered.end(), sinks.begin(), sinks.end());
    for (ServerDevice& device : ordered) {
        // Real inputs and monitors count as one side here, so they can be twins of each other. A
        // source and a sink with the same description both keep the plain name.
        device.name = listed_device_name(device, device.is_source ? sources : sinks);
    }
    return ordered;
}

DeviceRecord server_device_record(const ServerDevice& device, int index) {
    // The server adapts its own buffering to what a stream asks for; these
    // figures only tell the device apart from a hardware one.
    constexpr double LOW_LATENCY = 0.01;
    constexpr double HIGH_LATENCY = 0.1;
    // Only one direction gets the channel count, and the zero in the other also zeroes its
    // latencies. A two-channel source has 2 inputs with latencies 0.01 and 0.1, and 0 outputs with
    // 0.0 for both.
    const int inputs = device.is_source ? device.channels : 0;
    const int outputs = device.is_source ? 0 : device.channels;
    return {.name = device.name,
            .index = index,
            .hostapi = SOUND_SERVER_HOSTAPI,
            .hostapi_name = SOUND_SERVER_HOSTAPI_NAME,
            .max_input_channels = inputs,
            .max_output_channels = outputs,
            .default_low_input_latency = inputs > 0 ? LOW_LATENCY : 0.0,
            .default_low_output_latency = outputs > 0 ? LOW_LATENCY : 0.0,
            .default_high_input_latency = inputs > 0 ? HIGH_LATENCY : 0.0,
            .default_high_output_latency = outputs > 0 ? HIGH_LATENCY : 0.0,
            .default_samplerate = static_cast<double>(device.sample_rate),
            .server_name = device.server_name,
            .description = device.description,
            .monitor_of = device.monitor_of};
}

}  // namespace velmora
