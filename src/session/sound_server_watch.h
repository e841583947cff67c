// What the session does about a sound server that had not answered when the
// program started (a log-in where the server comes up after the program):
// wait for it a bounded time, run on the stand-in layer (PortAudio's ALSA
// names) after that, and move to the server once it answers. Nothing found on
// the stand-in layer may replace the saved devices or input mode, and once on
// the server the saved devices get a while to appear before another pair is
// searched for. Free of the toolkit, so the session can move out of the window.
#pragma once

#include <chrono>

namespace velmora {

// The status line while the audio waits for the server or for its devices.
inline constexpr char SOUND_SERVER_WAIT_TEXT[] = "Waiting for the sound server...";
// How often the session looks: often while audio waits on it, seldom while the
// stand-in layer runs (each look is a connection attempt).
inline constexpr int SERVER_WATCH_TICK_MS = 250;
inline constexpr int STAND_IN_WATCH_TICK_MS = 1000;

enum class ServerWatchPhase {
    waiting,                // start-up holds the audio until the server answers or the wait ends
    stand_in,               // running on the stand-in layer, looking for the server now and then
    saved_devices_pending,  // on the server, whose saved devices are not listed yet
    settled,                // nothing left to watch
};

enum class ServerWatchAction {
    none,
    start_on_stand_in,    // the wait is over: start what the stand-in layer can
    switch_to_server,     // the server answers: use it and start the saved audio there
    retry_saved_devices,  // look for the saved devices on the server again
    search_devices,       // they did not come: the usual search for a pair that runs
};

struct ServerWatchBounds {
    // A desktop's server usually answers within a few seconds of log-in; longer
    // than this and the program starts without it rather than stay silent.
    std::chrono::milliseconds startup_wait{10000};
    // A server that has just come up lists its devices as its session manager
    // creates them, a second or two later on PipeWire.
    std::chrono::milliseconds saved_devices_wait{10000};
};

struct ServerWatchView {
    ServerWatchPhase phase = ServerWatchPhase::settled;
    std::chrono::milliseconds in_phase{0};  // since the phase was entered
    bool server_answers = false;
    bool stream_running = false;
};

// The one rule: what to do at one look.
ServerWatchAction next_server_watch_action(const ServerWatchView& view,
                                           const ServerWatchBounds& bounds);

// Whether the look needs the server's answer (asking costs a connection).
bool server_watch_asks_server(ServerWatchPhase phase);

class SoundServerWatch {
  public:
    using Clock = std::chrono::steady_clock;

    SoundServerWatch() = default;
    SoundServerWatch(ServerWatchPhase phase, ServerWatchBounds bounds, Clock::time_point now)
        : phase_(phase), bounds_(bounds), entered_(now) {}

    ServerWatchPhase phase() const { return phase_; }
    // The audio layer in use stands in for a server that has not answered.
    bool on_stand_in() const {
        return phase_ == ServerWatchPhase::waiting || phase_ == ServerWatchPhase::stand_in;
    }
    void enter(ServerWatchPhase phase, Clock::time_point now) {
        phase_ = phase;
        entered_ = now;
    }
    ServerWatchAction next(Clock::time_point now, bool server_answers, bool stream_running) const;

  private:
    ServerWatchPhase phase_ = ServerWatchPhase::settled;
    ServerWatchBounds bounds_;
    Clock::time_point entered_;
};

}  // namespace velmora
