#include "platform/sound_server_check.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace velmora::platform {
namespace {

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};

struct ContextRelease {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

}  // namespace

bool pulse_server_reachable(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;

    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) {
        return false;
    }
    // Declared after the loop, so it is released before the loop it lives on.
    std::unique_ptr<pa_context, ContextRelease> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Velmora"));
    if (!context) {
        return false;
    }
    // A check must not start a sound server of its own.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    for (;;) {
        switch (pa_context_get_state(context.get())) {
            case PA_CONTEXT_READY:
                return true;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                return false;
            default:
                break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const auto wait = std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max());
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(wait)) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0) {
            return false;
        }
    }
}

}  // namespace velmora::platform
