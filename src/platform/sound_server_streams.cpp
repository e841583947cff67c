/*
 * Asks the PulseAudio-protocol server for its sink-inputs and keeps those whose properties hold a
 * usable process id. The caller blocks while the library passes each sink-input to a callback,
 * which appends to a list on the caller's stack. A failed connection, a failed wait or a lack of
 * memory gives no list, which is not the same as an empty one.
 */
#include "platform/sound_server_streams.h"

#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <charconv>
#include <cstring>
#include <new>

#include "platform/pulse_connection.h"

namespace velmora::platform {
namespace {

struct Listing {
    std::vector<ServerStream> streams;
};

// The closing call has a non-zero eol, so it adds nothing.
void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol == 0 && info != nullptr) {
        if (const auto pid = stream_process_id(info->proplist)) {
            const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
            listing->streams.push_back({*pid, name != nullptr ? name : ""});
        }
    }
}

}  // namespace

std::optional<std::uint32_t> stream_process_id(const pa_proplist* properties) {
    const char* text = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    if (text == nullptr) {
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, pid);
    // The whole text must be one number above zero: "1234" passes, while "12ab" stops early,
    // "4294967296" overflows and "0" is refused.
    if (ec != std::errc() || ptr != end || pid == 0) {
        return std::nullopt;
    }
    return pid;
}

std::optional<std::vector<ServerStream>> list_server_streams(std::chrono::milliseconds timeout) {
    try {
        PulseConnection connection;
        // One deadline covers both steps: if connecting takes 400 of 1500 ms, the listing has 1100
        // left.
        const auto deadline = PulseConnection::Clock::now() + timeout;
        if (!connection.connect("Velmora", deadline)) {
            return std::nullopt;
        }
        Listing listing;
        PulseConnection::Lock lock(connection);
        pa_operation* operation =
            pa_context_get_sink_input_info_list(connection.context(), &on_sink_input, &listing);
        if (!connection.wait_operation(operation, deadline)) {
            return std::nullopt;
        }
        return std::move(listing.streams);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace velmora::platform
