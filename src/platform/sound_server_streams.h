// The playback streams the sound server has now, with the process that says it
// owns each: the source applications a user can choose include every program
// that plays, with a window or without one.
#pragma once

#include <pulse/proplist.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

struct ServerStream {
    std::uint32_t pid = 0;         // application.process.id
    std::string application_name;  // application.name; may be empty
};

// The process id a stream's properties give (application.process.id), or none.
std::optional<std::uint32_t> stream_process_id(const pa_proplist* properties);

// The server's sink-inputs that carry a process id, in the server's order.
// None when the server does not answer within `timeout` (the caller is the GUI
// thread, so it stays short).
std::optional<std::vector<ServerStream>> list_server_streams(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

}  // namespace velmora::platform
