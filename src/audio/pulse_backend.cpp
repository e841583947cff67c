/*
 * Lists the sound server's sources and sinks, finds its default output and starts streams on
 * devices chosen from that list. A device index is a position in devices_, which only
 * list_devices() replaces, so a scan has to come first and each new one can change what an index
 * means. Questions go over one kept connection that is remade when the server was lost. Streams
 * are opened by server name on a connection of their own, and signal checks go to signal_checks_,
 * so neither depends on the connection used for questions.
 */
#include "audio/pulse_backend.h"

#include <pulse/introspect.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "audio/pulse_duplex_stream.h"
#include "platform/sound_server_check.h"

namespace velmora {
namespace {

using platform::PulseConnection;

// A fixed point in time rather than a duration: waits that share one deadline share its total
// time.
PulseConnection::Deadline question_deadline() {
    return PulseConnection::Clock::now() + platform::SOUND_SERVER_CHECK_TIMEOUT;
}

// A template because libpulse describes sources and sinks in two unrelated structs whose fields
// used here have the same names. A null or empty description falls back to the server name, and a
// null name becomes an empty string.
template <typename Info>
ServerDevice server_device(const Info& info, bool is_source, bool is_monitor) {
    return {.server_name = info.name ? info.name : "",
            .description = info.description && info.description[0] ? info.description
                                                                   : (info.name ? info.name : ""),
            .monitor_of = {},
            .name = {},
            .channels = info.sample_spec.channels,
            .sample_rate = static_cast<int>(info.sample_spec.rate),
            .is_source = is_source,
            .is_monitor = is_monitor};
}

// Runs once per source with eol at 0, then a last time with eol set and no source to read, which
// must add nothing.
void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
    if (eol == 0 && info != nullptr) {
        ServerDevice device = server_device(*info, true, info->monitor_of_sink != PA_INVALID_INDEX);
        // The index alone decides whether this is a monitor; the sink's name is a separate pointer
        // and is tested before use.
        if (device.is_monitor && info->monitor_of_sink_name != nullptr) {
            device.monitor_of = info->monitor_of_sink_name;
        }
        static_cast<std::vector<ServerDevice>*>(user)->push_back(std::move(device));
    }
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
    if (eol == 0 && info != nullptr) {
        static_cast<std::vector<ServerDevice>*>(user)->push_back(
            server_device(*info, false, false));
    }
}

// The connection in `slot`, made (again) when there is none or the server went away.
PulseConnection& connected(std::unique_ptr<PulseConnection>& slot, const char* client_name) {
    // The old connection is dropped before a new one is tried, and the slot is filled only after
    // connecting succeeds. A failed attempt therefore leaves it empty, and the next question tries
    // again.
    if (slot == nullptr || slot->is_lost()) {
        slot.reset();
        auto fresh = std::make_unique<PulseConnection>();
        if (!fresh->connect(client_name, question_deadline())) {
            throw AudioError("Could not connect to the sound server: " + fresh->error_text());
        }
        slot = std::move(fresh);
    }
    return *slot;
}

}  // namespace

// Connecting here makes construction fail at once when no server answers, instead of at the first
// scan.
PulseBackend::PulseBackend() {
    connection();
}

PulseBackend::~PulseBackend() = default;

PulseConnection& PulseBackend::connection() {
    return connected(connection_, "Velmora devices");
}

std::vector<ServerDevice> PulseBackend::query_devices() {
    PulseConnection& server = connection();
    // One deadline covers both lists: time spent waiting for the sources is no longer there for
    // the sinks.
    const auto deadline = question_deadline();
    // Declared before the lock: a cancelled query can no longer write into them.
    std::vector<ServerDevice> sources;
    std::vector<ServerDevice> sinks;
    PulseConnection::Lock lock(server);
    if (!server.wait_operation(
            pa_context_get_source_info_list(server.context(), on_source, &sources), deadline) ||
        !server.wait_operation(pa_context_get_sink_info_list(server.context(), on_sink, &sinks),
                               deadline)) {
        throw AudioError("The sound server did not list its devices.");
    }
    return order_server_devices(sources, sinks);
}

std::vector<DeviceRecord> PulseBackend::list_devices() {
    // Assigned only once the query has succeeded, so a scan that throws keeps the previous list
    // and its indexes.
    devices_ = query_devices();
    std::vector<DeviceRecord> records;
    records.reserve(devices_.size());
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        records.push_back(server_device_record(devices_[index], static_cast<int>(index)));
    }
    return records;
}

// With three devices scanned, 0 to 2 pass; before the first scan every index throws.
const ServerDevice& PulseBackend::scanned(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) {
        throw AudioError("Invalid device");
    }
    return devices_[static_cast<std::size_t>(index)];
}

// The fresh answer is not stored in devices_, which keeps the caller's other indexes, and the
// reference to the wanted device, valid. A device scanned at 2 that now sits at 3 is still
// returned as 2, with its current channels and rate.
DeviceRecord PulseBackend::device_info(int index) {
    const ServerDevice& wanted = scanned(index);
    // Asked again: the device may have gone, or come back with other channels.
    const std::vector<ServerDevice> now = query_devices();
    const auto found = std::find_if(now.begin(), now.end(), [&wanted](const ServerDevice& d) {
        // The direction is compared too, as the server names sources and sinks separately.
        return d.is_source == wanted.is_source && d.server_name == wanted.server_name;
    });
    if (found == now.end()) {
        throw AudioError("Device unavailable: " + wanted.name);
    }
    // Under the name the caller scanned it by: a twin that came since would
    // rename it, and the caller checks the name it asked for.
    ServerDevice current = *found;
    current.name = wanted.name;
    return server_device_record(current, index);
}

// Returns a position in the last scan, or -1 when the default sink is not in it, for example
// because it was plugged in since.
int PulseBackend::default_output_device() {
    PulseConnection& server = connection();
    // Outlives the lock below, so the reply has somewhere to go for as long as it can arrive, and
    // the search can run after the lock is released.
    std::string sink_name;
    {
        PulseConnection::Lock lock(server);
        auto on_server = [](pa_context*, const pa_server_info* info, void* user) {
            if (info != nullptr && info->default_sink_name != nullptr) {
                *static_cast<std::string*>(user) = info->default_sink_name;
            }
        };
        if (!server.wait_operation(
                pa_context_get_server_info(server.context(), on_server, &sink_name),
                question_deadline())) {
            throw AudioError("The sound server did not name its default output.");
        }
    }
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        if (!devices_[index].is_source && devices_[index].server_name == sink_name) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

std::unique_ptr<AudioStream> PulseBackend::open_duplex(const DuplexStreamRequest& request,
                                                       StreamCallback callback) {
    const ServerDevice& input = scanned(request.input_device.index);
    const ServerDevice& output = scanned(request.output_device.index);
    // A monitor counts as a source, so it is accepted as the input here.
    if (!input.is_source || output.is_source) {
        throw AudioError("Invalid device");
    }
    return open_pulse_duplex_stream({.source = input.server_name, .sink = output.server_name},
                                    request, std::move(callback));
}

// The stream gets no source name, so the server's requests for more output drive the callback,
// which receives a null input.
std::unique_ptr<AudioStream> PulseBackend::open_output(const OutputStreamRequest& request,
                                                       StreamCallback callback) {
    const ServerDevice& output = scanned(request.output_device.index);
    if (output.is_source) {
        throw AudioError("Invalid device");
    }
    return open_pulse_output_stream(output.server_name, request, std::move(callback));
}

// Reads neither devices_ nor connection_, which scans on the GUI thread replace without a lock.
double PulseBackend::read_input_peak(const DeviceRecord& device, int sample_rate, int frames) {
    // By the server's name: twins share a description, and the check must
    // read the source the stream would open.
    return signal_checks_.read_peak(device.server_name, sample_rate, frames);
}

// Takes the same server name as the key that read_input_peak() used, so it ends the check for that
// very source.
void PulseBackend::end_input_check(const DeviceRecord& device) {
    signal_checks_.release(device.server_name);
}

void PulseBackend::end_input_checks() {
    signal_checks_.release_all();
}

}  // namespace velmora
