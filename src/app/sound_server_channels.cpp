/*
 * Asks the sound server how many channels its default sink and source have, blocking the caller
 * meanwhile, and can write those counts into a device record. The query drives its own main loop:
 * connect, wait until ready, fetch the default names, then look up each name that is not empty.
 * The reply callbacks run inside that loop on the calling thread and fill one shared Query, so
 * they need no lock. A failed or timed-out step discards the whole result.
 */
#include "app/sound_server_channels.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/sound_server_check.h"

namespace velmora {
namespace {

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextRelease {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;

struct Query {
    std::string default_sink;
    std::string default_source;
    ServerChannels channels;
};

// Runs the loop until `done` holds or the deadline passes; false on a time-out or failure.
template <typename Done>
bool iterate_until(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // The timeout is in microseconds and a negative one would block without limit, so a spent
        // deadline must return before the prepare call.
        if (left.count() <= 0 || pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
            pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
            return false;
        }
    }
    return true;
}

// True means the operation is no longer running, which includes a cancelled one; it does not prove
// that a reply arrived. A null operation, which the context refused to issue, counts as a failure.
bool wait_operation(pa_mainloop* loop, pa_operation* raw,
                    std::chrono::steady_clock::time_point deadline) {
    if (raw == nullptr) {
        return false;
    }
    OperationPtr operation(raw);
    return iterate_until(loop, deadline, [&] {
        return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING;
    });
}

}  // namespace

std::optional<ServerChannels> query_sound_server_channels() {
    // All the waits below share this one deadline rather than getting a full timeout each.
    const auto deadline = std::chrono::steady_clock::now() + platform::SOUND_SERVER_CHECK_TIMEOUT;
    // Declared first so it outlives the context that may still hold its address.
    Query query;
    // Declared before the context and so freed after it: the context works through this loop's API
    // until it is released.
    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) {
        return std::nullopt;
    }
    std::unique_ptr<pa_context, ContextRelease> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Velmora device scan"));
    if (!context ||
        pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return std::nullopt;
    }
    // A failed or ended context also stops this wait early, hence the second look at the state
    // afterwards.
    const bool ready = iterate_until(loop.get(), deadline, [&] {
        const pa_context_state_t state = pa_context_get_state(context.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!ready || pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        return std::nullopt;
    }

    auto on_server = [](pa_context*, const pa_server_info* info, void* user) {
        auto* q = static_cast<Query*>(user);
        if (info != nullptr) {
            q->default_sink = info->default_sink_name ? info->default_sink_name : "";
            q->default_source = info->default_source_name ? info->default_source_name : "";
        }
    };
    if (!wait_operation(loop.get(), pa_context_get_server_info(context.get(), on_server, &query),
                        deadline)) {
        return std::nullopt;
    }
    // Called with eol 0 for the entry, then with a nonzero eol to end the list or report an error.
    // An unknown name brings only the latter, and the count keeps its initial value.
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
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
        !wait_operation(loop.get(),
                        pa_context_get_sink_info_by_name(context.get(), query.default_sink.c_str(),
                                                         on_sink, &query),
                        deadline)) {
        return std::nullopt;
    }
    if (!query.default_source.empty() &&
        !wait_operation(loop.get(),
                        pa_context_get_source_info_by_name(
                            context.get(), query.default_source.c_str(), on_source, &query),
                        deadline)) {
        return std::nullopt;
    }
    return query.channels;
}

bool is_sound_server_device(const DeviceRecord& device) {
    return device.hostapi_name == "ALSA" && (device.name == "pulse" || device.name == "default");
}

// A direction changes only when both sides have channels: a record with 32 inputs and 0 outputs,
// given 2 and 2, becomes 2 inputs and still 0 outputs.
void apply_sound_server_channels(DeviceRecord& device, const ServerChannels& server) {
    if (device.max_input_channels > 0 && server.source_channels > 0) {
        device.max_input_channels = server.source_channels;
    }
    if (device.max_output_channels > 0 && server.sink_channels > 0) {
        device.max_output_channels = server.sink_channels;
    }
}

}  // namespace velmora
