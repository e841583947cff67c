/*
 * Runs a PulseAudio context on a loop thread of its own and takes both down in a fixed order.
 * start builds the loop, then the context, then the thread; when a step fails, what was built
 * stays in the members for the destructor to free. Other threads reach the context through Lock.
 */
#include "platform/pulse_threaded_context.h"

#include <pulse/subscribe.h>

#include <thread>

namespace velmora::platform {

PulseThreadedContext::Lock::Lock(const PulseThreadedContext& owner) {
    // On the loop thread loop_ stays null, so the destructor unlocks only what this object locked.
    if (owner.loop_ && !owner.in_loop_thread()) {
        loop_ = owner.loop_;
        pa_threaded_mainloop_lock(loop_);
    }
}

PulseThreadedContext::Lock::~Lock() {
    if (loop_) {
        pa_threaded_mainloop_unlock(loop_);
    }
}

bool PulseThreadedContext::start(const char* client_name,
                                 std::function<void(pa_context_state_t)> on_state) {
    on_state_ = std::move(on_state);
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name);
    if (!context_) {
        return false;
    }
    pa_context_set_state_callback(context_, &PulseThreadedContext::state_callback, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        return false;
    }
    running_ = true;
    return true;
}

void PulseThreadedContext::state_callback(pa_context* context, void* self) {
    auto* owner = static_cast<PulseThreadedContext*>(self);
    if (owner->on_state_) {
        owner->on_state_(pa_context_get_state(context));
    }
}

PulseThreadedContext::~PulseThreadedContext() {
    pa_threaded_mainloop* loop = loop_;
    pa_context* context = context_;
    const bool running = running_;
    if (context) {
        // The callbacks are cleared first, since disconnecting changes the state and would call
        // on_state_ in mid-destruction. The scope ends before teardown because stopping waits for
        // the loop thread, which needs the lock to finish.
        Lock lock(*this);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
    }
    // Captures copies, not this: the helper thread may outlive the object.
    auto teardown = [loop, context, running] {
        if (running) {
            pa_threaded_mainloop_stop(loop);
        }
        if (context) {
            pa_context_unref(context);
        }
        if (loop) {
            pa_threaded_mainloop_free(loop);
        }
    };
    if (in_loop_thread()) {
        std::thread(teardown).detach();
    } else {
        teardown();
    }
}

}  // namespace velmora::platform
