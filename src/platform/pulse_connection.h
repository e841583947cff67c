// A connection to the PulseAudio-protocol sound server (PulseAudio, or PipeWire's
// pulse server) on a threaded main loop of its own. Used for quick questions
// asked with a deadline, for the audio streams of the sound-server backend and
// for the per-application capture. It never starts a server, and it records
// when the server goes away so its users can say why their audio stopped.
//
// libpulse objects are not thread-safe: outside the loop's own callbacks every
// call on this connection's context and streams is made under a Lock. Once it
// is destroyed no callback of the loop runs any more.
#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace velmora::platform {

// What lost_reason() says when the server connection failed or was closed by the server.
inline constexpr const char* SOUND_SERVER_LOST_REASON = "sound server connection lost";

class PulseConnection {
  public:
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;

    PulseConnection();  // throws std::bad_alloc when libpulse cannot make its loop
    // May run on the loop thread itself (in one of its callbacks): a loop cannot wait
    // for its own end, so stopping it and freeing the context are then handed to a
    // short helper thread, which waits until that callback has returned. The owner
    // frees its own streams and timer events first: their callbacks point into it.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the loop's lock for its scope. On the loop thread it takes nothing: the
    // loop's callbacks hold the lock already, and libpulse aborts when its own thread
    // asks for it (so never use it in a run_on_loop_thread() job, which runs outside it).
    class Lock {
      public:
        explicit Lock(const PulseConnection& connection)
            : loop_(connection.in_loop_thread() ? nullptr : connection.loop_) {
            if (loop_ != nullptr) {
                pa_threaded_mainloop_lock(loop_);
            }
        }
        ~Lock() {
            if (loop_ != nullptr) {
                pa_threaded_mainloop_unlock(loop_);
            }
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // Starts the loop thread and connects to the default server (PULSE_SERVER, else
    // the user's socket), waiting until the context is ready. False on any failure
    // or when the deadline passes; error_text() then says why. Call once, without
    // the lock.
    bool connect(const char* client_name, Deadline deadline);
    const std::string& error_text() const { return error_text_; }

    // Like connect() but returns as soon as the loop runs: the state listener
    // tells how the connection comes out. False when it cannot even begin
    // (error_text() says why). Call once, without the lock.
    bool begin_connect(const char* client_name);

    // With the lock held, from any thread but the loop's: waits until `done` holds
    // or the deadline passes, and returns whether it holds. The loop wakes the
    // waiter on every context state change and at the end of every operation
    // waited for here; other callbacks that change what `done` reads call signal().
    bool wait_until(Deadline deadline, const std::function<bool()>& done);

    // With the lock held: takes ownership of `operation` and waits until it ends.
    // False for a null operation, a time-out (the operation is cancelled, so its
    // callback never runs later) or a lost connection.
    bool wait_operation(pa_operation* operation, Deadline deadline);

    // From the loop's callbacks: wakes wait_until().
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

    // Runs `job` once on the loop thread, outside the lock, and waits for it to
    // finish. Call without the lock, never from the loop thread.
    void run_on_loop_thread(const std::function<void()>& job);

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return loop_; }
    // Whether the caller runs on the loop thread (inside one of its callbacks).
    bool in_loop_thread() const { return pa_threaded_mainloop_in_thread(loop_) != 0; }

    // Whether the ready connection has since failed or been closed by the server.
    // Safe from any thread.
    bool is_lost() const { return lost_.load(std::memory_order_acquire); }
    // SOUND_SERVER_LOST_REASON once lost, else empty. Safe from any thread.
    std::string lost_reason() const;

    // Called once on the loop thread (lock held) when the ready connection is lost.
    // Set it before connect().
    void set_loss_listener(std::function<void()> listener) { loss_listener_ = std::move(listener); }

    // Called on the loop thread (lock held) at every state change of the context,
    // after the loss listener, as the last thing the connection does for that change.
    // The changes made while the connect begins (to connecting, sometimes to
    // authorizing, or to failed) come on the connecting thread before the loop runs.
    // Set it before connect() or begin_connect().
    void set_state_listener(std::function<void(pa_context_state_t)> listener) {
        state_listener_ = std::move(listener);
    }

  private:
    static void on_state(pa_context* context, void* user);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool loop_running_ = false;
    bool was_ready_ = false;  // touched on the loop thread or under the lock only
    std::string error_text_;
    std::function<void()> loss_listener_;
    std::function<void(pa_context_state_t)> state_listener_;
    std::atomic<bool> lost_{false};
};

// With the connection's lock held: clears every callback of `stream`, so that
// none runs again, disconnects it if it is still connected and drops this
// reference to it.
void close_stream(pa_stream* stream);

}  // namespace velmora::platform
