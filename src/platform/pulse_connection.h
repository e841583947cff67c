// A short-lived connection to the PulseAudio-protocol sound server on a main
// loop of its own, for quick questions asked with a deadline.
#pragma once

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::platform {

class PulseConnection {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Connects to the default server (PULSE_SERVER, else the user's socket) and
    // waits until the context is ready; never starts a server of its own.
    // False on any failure or when the deadline passes.
    bool connect(const char* client_name, Deadline deadline);

    // Runs the loop until `done` holds or the deadline passes; false on a
    // time-out or a loop failure.
    bool iterate_until(Deadline deadline, const std::function<bool()>& done);

    // Takes ownership of `operation` and runs the loop until it completes;
    // false for a null operation, a time-out or a loop failure.
    bool wait_operation(pa_operation* operation, Deadline deadline);

    pa_context* context() const { return context_.get(); }

  private:
    struct MainloopFree {
        void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
    };
    struct ContextRelease {
        void operator()(pa_context* context) const {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
    };
    // The context is declared after the loop, so it is released before the loop it lives on.
    std::unique_ptr<pa_mainloop, MainloopFree> loop_;
    std::unique_ptr<pa_context, ContextRelease> context_;
};

}  // namespace velmora::platform
