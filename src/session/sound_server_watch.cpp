/*
 * Picks the next step from a snapshot of the phase, the time spent in it, the server's answer and
 * the stream's state. The watch object only measures the time and passes it to a stateless rule.
 * Neither changes the phase, so a caller that moves on must call enter(), which also restarts the
 * clock.
 */
#include "session/sound_server_watch.h"

namespace velmora {

ServerWatchAction next_server_watch_action(const ServerWatchView& view,
                                           const ServerWatchBounds& bounds) {
    switch (view.phase) {
        case ServerWatchPhase::waiting:
            if (view.server_answers) {
                return ServerWatchAction::switch_to_server;
            }
            // Tested after the answer, so a server that answers on the very look where the wait
            // ends still wins.
            return view.in_phase >= bounds.startup_wait ? ServerWatchAction::start_on_stand_in
                                                        : ServerWatchAction::none;
        case ServerWatchPhase::stand_in:
            // Audio that runs on the stand-in layer (devices the user chose there)
            // is not cut off for the server's sake.
            return view.server_answers && !view.stream_running ? ServerWatchAction::switch_to_server
                                                               : ServerWatchAction::none;
        case ServerWatchPhase::saved_devices_pending:
            // Past the bound, each look gives search_devices again until the caller enters another
            // phase.
            return view.in_phase >= bounds.saved_devices_wait
                       ? ServerWatchAction::search_devices
                       : ServerWatchAction::retry_saved_devices;
        case ServerWatchPhase::settled:
            break;
    }
    return ServerWatchAction::none;
}

bool server_watch_asks_server(ServerWatchPhase phase) {
    return phase == ServerWatchPhase::waiting || phase == ServerWatchPhase::stand_in;
}

ServerWatchAction SoundServerWatch::next(Clock::time_point now, bool server_answers,
                                         bool stream_running) const {
    // The cast drops fractions: 9999.9 ms counts as 9999, still short of a 10000 ms bound.
    return next_server_watch_action(
        {.phase = phase_,
         .in_phase = std::chrono::duration_cast<std::chrono::milliseconds>(now - entered_),
         .server_answers = server_answers,
         .stream_running = stream_running},
        bounds_);
}

}  // namespace velmora
