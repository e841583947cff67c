/*
 * Asks the sound server for the channel counts of its default sink and source, and puts them into
 * device records that stand for the server. The query runs in two steps, because the default names
 * must be known before the devices can be looked up by name. A failed connection or request gives
 * no result at all rather than a partial one.
 */
#include "audio/sound_server_channels.h"

#include <pulse/introspect.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/pulse_connection.h"
#include "platform/sound_server_check.h"

namespace velmora {
namespace {

// Filled in by the callbacks below, which reach it through their user pointer.
struct Query {
    std::string default_sink;
    std::string default_source;
    ServerChannels channels;
};

}  // namespace

std::optional<ServerChannels> query_sound_server_channels() {
    // One deadline covers the connection and all the requests together, so a slow early step
    // leaves less time for the later ones.
    const auto deadline = std::chrono::steady_clock::now() + platform::SOUND_SERVER_CHECK_TIMEOUT;
    // Declared first so it outlives the context that may still hold its address.
    Query query;
    platform::PulseConnection connection;
    if (!connection.connect("Velmora device scan", deadline)) {
        return std::nullopt;
    }
    platform::PulseConnection::Lock lock(connection);
    pa_context* context = connection.context();

    auto on_server = [](pa_context*, const pa_server_info* info, void* user) {
        auto* q = static_cast<Query*>(user);
        if (info != nullptr) {
            // A server without a default may report null, which must not be assigned to a
            // std::string; the empty name then skips the lookup.
            q->default_sink = info->default_sink_name ? info->default_sink_name : "";
            q->default_source = info->default_source_name ? info->default_source_name : "";
        }
    };
    if (!connection.wait_operation(pa_context_get_server_info(context, on_server, &query),
                                   deadline)) {
        return std::nullopt;
    }
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        // The end of the list and an error both arrive with eol non-zero, and they leave the count
        // unchanged.
        if (eol == 0 && info != nullptr) {
            static_cast<Query*>(user)->channels.sink_channels = info->sample_spec.channels;
        }
    };
    auto on_source = [](pa_context*, const pa_source_info* info, int eol, void* user) {
        if (eol == 0 && info != nullptr) {
            static_cast<Query*>(user)->channels.source_channels = info->sample_spec.channels;
        }
    };
    if (!query.default_sink.empty() &&
        !connection.wait_operation(
            pa_context_get_sink_info_by_name(context, query.default_sink.c_str(), on_sink, &query),
            deadline)) {
        return std::nullopt;
    }
    if (!query.default_source.empty() &&
        !connection.wait_operation(pa_context_get_source_info_by_name(
                                       context, query.default_source.c_str(), on_source, &query),
                                   deadline)) {
        return std::nullopt;
    }
    return query.channels;
}

bool is_sound_server_device(const DeviceRecord& device) {
    // Both the host API and the name must match, so a "default" device under another API is not
    // taken for the server.
    return device.hostapi_name == "ALSA" && (device.name == "pulse" || device.name == "default");
}

void apply_sound_server_channels(DeviceRecord& device, const ServerChannels& server) {
    // A direction the record lacks is never added, and a server count of zero changes nothing. A
    // record with 32 inputs and 32 outputs becomes 1 and 2 for a mono source and a stereo sink;
    // with a source count of 0 it keeps its 32 inputs.
    if (device.max_input_channels > 0 && server.source_channels > 0) {
        device.max_input_channels = server.source_channels;
    }
    if (device.max_output_channels > 0 && server.sink_channels > 0) {
        device.max_output_channels = server.sink_channels;
    }
}

}  // namespace velmora
