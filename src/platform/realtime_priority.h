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
    bool through_kit = false;  // RealtimeKit raised it, not the thread itself
    std::string error;         // why it could not be raised, each way tried

    // "SCHED_FIFO 10", or "SCHED_FIFO 10 through RealtimeKit".
    std::string scheduling() const;
};

// Gives the calling thread SCHED_FIFO at `priority`; where the process may
// not (no RLIMIT_RTPRIO, as on most desktops) asks RealtimeKit on the bus at
// `kit_bus_address` (empty: the system bus), which may lower the priority to
// its maximum.
RealtimeResult make_current_thread_realtime(int priority = AUDIO_THREAD_PRIORITY,
                                            const std::string& kit_bus_address = {});

}  // namespace velmora::platform
