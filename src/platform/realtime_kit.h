// RealtimeKit, the desktop's broker for real-time scheduling: it raises a
// thread of a process that may not raise itself (no RLIMIT_RTPRIO), over the
// D-Bus system bus.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::platform {

// The longest the whole exchange may take: a hung bus must not hold the
// audio start for long.
inline constexpr std::chrono::milliseconds REALTIME_KIT_TIMEOUT{1000};

struct RealtimeKitResult {
    bool raised = false;
    int priority = 0;   // the priority asked for, lowered to the kit's maximum
    std::string error;  // why it was not raised
};

// Asks RealtimeKit on the bus at `bus_address` (a D-Bus address; empty: the
// system bus) to run thread `thread_id` of this process with SCHED_FIFO at
// `priority`, lowered to the kit's maximum. First lowers this process's
// RLIMIT_RTTIME to the kit's maximum, which the kit demands. Gives up after
// `timeout` for the whole exchange.
RealtimeKitResult make_thread_realtime_through_kit(
    pid_t thread_id, int priority, const std::string& bus_address = {},
    std::chrono::milliseconds timeout = REALTIME_KIT_TIMEOUT);

// RLIMIT_RTTIME as the kit demands it: soft and hard at most `kit_max_usec`,
// never above what they are (a raised hard limit would be refused).
rlimit rttime_limit_for_kit(const rlimit& current, std::int64_t kit_max_usec);

}  // namespace velmora::platform
