#include "platform/realtime_priority.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace velmora::platform {

RealtimeResult make_current_thread_realtime(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (error != 0) {
        return {.raised = false, .priority = priority, .error = std::strerror(error)};
    }
    return {.raised = true, .priority = priority, .error = {}};
}

}  // namespace velmora::platform
