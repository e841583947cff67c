#include "platform/pulse_connection.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora::platform {

bool PulseConnection::connect(const char* client_name, Deadline deadline) {
    loop_.reset(pa_mainloop_new());
    if (!loop_) {
        return false;
    }
    context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), client_name));
    if (!context_ ||
        pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    const bool settled = iterate_until(deadline, [this] {
        const pa_context_state_t state = pa_context_get_state(context_.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    return settled && pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

bool PulseConnection::iterate_until(Deadline deadline, const std::function<bool()>& done) {
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const auto wait = std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max());
        if (pa_mainloop_prepare(loop_.get(), static_cast<int>(wait)) < 0 ||
            pa_mainloop_poll(loop_.get()) < 0 || pa_mainloop_dispatch(loop_.get()) < 0) {
            return false;
        }
    }
    return true;
}

bool PulseConnection::wait_operation(pa_operation* operation, Deadline deadline) {
    if (operation == nullptr) {
        return false;
    }
    struct OperationUnref {
        void operator()(pa_operation* op) const { pa_operation_unref(op); }
    };
    std::unique_ptr<pa_operation, OperationUnref> owned(operation);
    return iterate_until(
        deadline, [&owned] { return pa_operation_get_state(owned.get()) != PA_OPERATION_RUNNING; });
}

}  // namespace velmora::platform
