#include "audio/pulse_signal_check.h"

#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/audio_backend.h"

namespace velmora {
namespace {

using platform::PulseConnection;

constexpr std::chrono::seconds OPEN_TIMEOUT{2};
// How long past the block's own length the read may take.
constexpr std::chrono::milliseconds READ_MARGIN{500};

struct SourceSearch {
    const std::string* wanted = nullptr;
    std::string server_name;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* search = static_cast<SourceSearch*>(user);
    if (eol != 0 || info == nullptr || !search->server_name.empty()) {
        return;
    }
    if (info->name != nullptr && *search->wanted == info->name) {
        search->server_name = info->name;
    }
}

// Disconnects and releases the stream on every way out, under the lock.
struct StreamCloser {
    void operator()(pa_stream* stream) const { platform::close_stream(stream); }
};

void wake(pa_stream*, void* user) {
    static_cast<const PulseConnection*>(user)->signal();
}

void wake_on_read(pa_stream*, std::size_t, void* user) {
    static_cast<const PulseConnection*>(user)->signal();
}

}  // namespace

double read_source_peak(PulseConnection& connection, const std::string& source_name,
                        int sample_rate, int frames) {
    if (sample_rate <= 0 || frames <= 0) {
        throw AudioError("Invalid stream parameters.");
    }
    const auto opened_by = PulseConnection::Clock::now() + OPEN_TIMEOUT;
    PulseConnection::Lock lock(connection);
    pa_context* context = connection.context();

    SourceSearch search{.wanted = &source_name, .server_name = {}};
    if (!connection.wait_operation(pa_context_get_source_info_list(context, on_source, &search),
                                   opened_by)) {
        throw AudioError("The sound server did not list its devices.");
    }
    if (search.server_name.empty()) {
        throw AudioError("Device unavailable: " + source_name);
    }

    const pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE,
                              .rate = static_cast<std::uint32_t>(sample_rate),
                              .channels = 1};
    std::unique_ptr<pa_stream, StreamCloser> stream(
        pa_stream_new(context, "Velmora signal check", &spec, nullptr));
    if (stream == nullptr) {
        throw AudioError("Could not create the signal check stream.");
    }
    pa_stream_set_state_callback(stream.get(), wake, &connection);
    pa_stream_set_read_callback(stream.get(), wake_on_read, &connection);
    const std::size_t wanted = static_cast<std::size_t>(frames) * sizeof(float);
    constexpr std::uint32_t SERVER_CHOICE = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr attr{.maxlength = SERVER_CHOICE,
                              .tlength = SERVER_CHOICE,
                              .prebuf = SERVER_CHOICE,
                              .minreq = SERVER_CHOICE,
                              .fragsize = static_cast<std::uint32_t>(wanted)};
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream.get(), search.server_name.c_str(), &attr, flags) < 0) {
        throw AudioError("Could not open " + source_name + " for the signal check.");
    }
    const auto block_time =
        std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1'000'000 / sample_rate);
    const auto read_by = opened_by + block_time + READ_MARGIN;
    float peak = 0.0f;
    std::size_t taken = 0;
    const bool done = connection.wait_until(read_by, [&] {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get()))) {
            return true;
        }
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (taken < wanted && pa_stream_peek(stream.get(), &data, &bytes) == 0 && bytes > 0) {
            const std::size_t used = std::min(bytes, wanted - taken);
            if (data != nullptr) {
                for (std::size_t i = 0; i < used / sizeof(float); ++i) {
                    float sample = 0.0f;
                    std::memcpy(&sample, static_cast<const char*>(data) + i * sizeof(float),
                                sizeof sample);
                    peak = std::max(peak, std::abs(sample));
                }
            }
            taken += used;
            pa_stream_drop(stream.get());
        }
        return taken >= wanted;
    });
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get()))) {
        throw AudioError("The signal check stream on " + source_name + " failed.");
    }
    if (!done) {
        throw AudioError("No audio from " + source_name + " in time.");
    }
    return peak;
}

}  // namespace velmora
