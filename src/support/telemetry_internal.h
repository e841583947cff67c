// The usage ping's internals, for the module itself and its tests: the endpoint
// can be chosen here, which the program's own callers never do.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace velmora {

// https://<usage host>/ping; the host is fixed when the program is built.
extern const char ENDPOINT[];
inline constexpr std::chrono::milliseconds PING_TIMEOUT{6000};
// How long the end of the process waits for a ping to stop; a stopped ping
// ends at its next wait, within a tenth of a second.
inline constexpr std::chrono::milliseconds PING_EXIT_WAIT{2000};

struct PingTarget {
    std::string url = ENDPOINT;
    std::chrono::milliseconds timeout = PING_TIMEOUT;  // for each network operation
};

// What one ping sends; the texts are already trimmed.
struct Ping {
    std::string install_id;
    std::string version;
    std::string kind;
};

// The text of setting `name`, or `default_value` when it is missing, empty or cannot
// be read. Logs nothing.
std::string _reg_get(std::string_view name, std::string_view default_value = "");

// Stores setting `name`; a failure is logged at debug level, not passed on.
void _reg_set(std::string_view name, std::string_view value);

// The body of the ping's thread: posts the ping and logs the outcome.
void _run(const PingTarget& target, const Ping& ping);

// report() towards `target`. Hands back the started thread for the caller to join or
// let go, or none when nothing is sent. `on_end` runs last on that thread.
std::optional<std::thread> _report_to(const PingTarget& target, std::string_view version,
                                      std::string_view kind = "start",
                                      std::function<void()> on_end = {});

// report() towards `target`: the thread is kept, so stop_usage_pings and the
// end of the process can stop it.
void _report_in_background(const PingTarget& target, std::string_view version,
                           std::string_view kind = "start");

}  // namespace velmora
