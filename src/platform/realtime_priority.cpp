/*
 * Gives the calling thread SCHED_FIFO, first directly and, if the system refuses, through
 * RealtimeKit. The result tells which way worked and at what priority, or carries both reasons for
 * the failure.
 */
#include "platform/realtime_priority.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>

#include "platform/realtime_kit.h"

namespace velmora::platform {

std::string RealtimeResult::scheduling() const {
    return "SCHED_FIFO " + std::to_string(priority) + (through_kit ? " through RealtimeKit" : "");
}

RealtimeResult make_current_thread_realtime(int priority, const std::string& kit_bus_address) {
    sched_param param{};
    param.sched_priority = priority;
    // The error is the return value, not errno, and is kept for the message below.
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (error == 0) {
        return {.raised = true, .priority = priority, .through_kit = false, .error = {}};
    }
    const RealtimeKitResult kit =
        make_thread_realtime_through_kit(gettid(), priority, kit_bus_address);
    if (kit.raised) {
        // Reports the kit's priority, which may be lower than the one asked for.
        return {.raised = true, .priority = kit.priority, .through_kit = true, .error = {}};
    }
    return {.raised = false,
            .priority = priority,
            .through_kit = false,
            .error = "SCHED_FIFO " + std::to_string(priority) + ": " + std::strerror(error) +
                     "; RealtimeKit: " + kit.error};
}

}  // namespace velmora::platform
