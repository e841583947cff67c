// A connection to the PulseAudio-protocol sound server on a main loop thread of
// its own: the callbacks of the context and of its streams run on that thread
// with the loop's lock held; other threads take the lock (Lock) before they
// touch the context. Destroying it stops the loop thread first, so no callback
// runs afterwards; from the loop thread itself the stop is handed to a short
// helper thread, since a loop cannot wait for itself.
#pragma once

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <functional>

namespace velmora::platform {

class PulseThreadedContext {
  public:
    PulseThreadedContext() = default;
    ~PulseThreadedContext();
    PulseThreadedContext(const PulseThreadedContext&) = delete;
    PulseThreadedContext& operator=(const PulseThreadedContext&) = delete;

    // Starts the loop and begins connecting to the default server (never
    // starting one). `on_state` runs on the loop thread at every state change.
    // False when the connection cannot even begin.
    bool start(const char* client_name, std::function<void(pa_context_state_t)> on_state);

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    bool in_loop_thread() const { return loop_ && pa_threaded_mainloop_in_thread(loop_); }

    // Holds the loop's lock for a scope; does nothing on the loop thread, which
    // holds it already in every callback.
    class Lock {
      public:
        explicit Lock(const PulseThreadedContext& owner);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_ = nullptr;
    };

  private:
    static void state_callback(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool running_ = false;
    std::function<void(pa_context_state_t)> on_state_;
};

}  // namespace velmora::platform
