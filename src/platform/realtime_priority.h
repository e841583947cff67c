// Real-time scheduling for an audio thread, so that a busy machine does not
// starve it and make the output underflow.
#pragma once

#include <string>

namespace velmora::platform {

// A moderate priority: above every normal thread, below the
// sound server's own threads and the kernel's interrupt threads.
inline constexpr int AUDIO_THREAD_PRIORITY = 10;

struct RealtimeResult {
    bool raised = false;
    int priority = 0;
    std::string error;  // why it could not be raised
};

// Gives the calling thread SCHED_FIFO at `priority`.
RealtimeResult make_current_thread_realtime(int priority = AUDIO_THREAD_PRIORITY);

}  // namespace velmora::platform
