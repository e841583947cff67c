#include "platform/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace velmora::platform {
namespace {

struct DeadlineTimer {
    PulseConnection* connection;
    bool fired = false;
};

void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    auto* timer = static_cast<DeadlineTimer*>(user);
    timer->fired = true;
    timer->connection->signal();
}

void on_operation_state(pa_operation*, void* user) {
    static_cast<PulseConnection*>(user)->signal();
}

struct LoopJob {
    explicit LoopJob(const std::function<void()>* work) : job(work) {}
    const std::function<void()>* job;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

void run_loop_job(pa_threaded_mainloop*, void* user) {
    auto* job = static_cast<LoopJob*>(user);
    (*job->job)();
    // Notify under the mutex: the waiter's stack frame holding `job` may end right after.
    std::lock_guard<std::mutex> guard(job->mutex);
    job->done = true;
    job->finished.notify_all();
}

}  // namespace

PulseConnection::PulseConnection() : loop_(pa_threaded_mainloop_new()) {
    if (loop_ == nullptr) {
        throw std::bad_alloc();
    }
}

PulseConnection::~PulseConnection() {
    if (context_ != nullptr) {
        Lock lock(*this);
        // Our own hang-up is not a loss, and nothing of the owner may be called from now on.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    auto teardown = [loop = loop_, context = context_, running = loop_running_] {
        if (running) {
            pa_threaded_mainloop_stop(loop);
        }
        if (context != nullptr) {
            pa_context_unref(context);
        }
        pa_threaded_mainloop_free(loop);
    };
    if (in_loop_thread()) {
        std::thread(teardown).detach();
    } else {
        teardown();
    }
}

bool PulseConnection::connect(const char* client_name, Deadline deadline) {
    if (!begin_connect(client_name)) {
        return false;
    }
    Lock lock(*this);
    const bool settled = wait_until(deadline, [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
        return true;
    }
    error_text_ = settled ? pa_strerror(pa_context_errno(context_))
                          : "the sound server did not answer in time";
    return false;
}

bool PulseConnection::begin_connect(const char* client_name) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name);
    if (context_ == nullptr) {
        error_text_ = "could not create a sound server context";
        return false;
    }
    pa_context_set_state_callback(context_, on_state, this);
    // Named before it starts: naming a running loop renames the calling thread instead.
    pa_threaded_mainloop_set_name(loop_, "velmora-pulse");
    // Set before the thread exists, so whatever the loop later hands to another
    // thread (its own end, from a callback) sees it without a race.
    loop_running_ = true;
    if (pa_threaded_mainloop_start(loop_) < 0) {
        loop_running_ = false;
        error_text_ = "could not start the sound server connection's thread";
        return false;
    }
    // Connected only once the loop is started: the loop's first callbacks can
    // run before the start has recorded which thread is the loop's, and a
    // callback that then took the lock as a stranger would release it as the
    // loop thread, which libpulse aborts on.
    Lock lock(*this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error_text_ = pa_strerror(pa_context_errno(context_));
        return false;
    }
    return true;
}

bool PulseConnection::wait_until(Deadline deadline, const std::function<bool()>& done) {
    if (!loop_running_ || context_ == nullptr) {
        return done();
    }
    DeadlineTimer timer{this};
    pa_time_event* event = nullptr;
    bool holds = done();
    while (!holds && !timer.fired) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (event == nullptr) {
            event = pa_context_rttime_new(context_, pa_rtclock_now() + left.count(), on_deadline,
                                          &timer);
            if (event == nullptr) {
                break;
            }
        }
        pa_threaded_mainloop_wait(loop_);
        holds = done();
    }
    if (event != nullptr) {
        pa_threaded_mainloop_get_api(loop_)->time_free(event);
    }
    return holds;
}

bool PulseConnection::wait_operation(pa_operation* operation, Deadline deadline) {
    if (operation == nullptr) {
        return false;
    }
    pa_operation_set_state_callback(operation, on_operation_state, this);
    wait_until(deadline,
               [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    const pa_operation_state_t state = pa_operation_get_state(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    if (state == PA_OPERATION_RUNNING) {
        // Its callback's data usually lives on the waiter's stack: it must never run now.
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return state == PA_OPERATION_DONE;
}

void PulseConnection::run_on_loop_thread(const std::function<void()>& job) {
    if (!loop_running_) {
        return;
    }
    LoopJob loop_job(&job);
    {
        Lock lock(*this);
        pa_threaded_mainloop_once_unlocked(loop_, run_loop_job, &loop_job);
    }
    std::unique_lock<std::mutex> guard(loop_job.mutex);
    loop_job.finished.wait(guard, [&loop_job] { return loop_job.done; });
}

std::string PulseConnection::lost_reason() const {
    return is_lost() ? SOUND_SERVER_LOST_REASON : std::string();
}

void PulseConnection::on_state(pa_context* context, void* user) {
    auto* self = static_cast<PulseConnection*>(user);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        self->was_ready_ = true;
    } else if (!PA_CONTEXT_IS_GOOD(state) && self->was_ready_ && !self->is_lost()) {
        self->lost_.store(true, std::memory_order_release);
        if (self->loss_listener_) {
            self->loss_listener_();
        }
    }
    self->signal();
    // Last: the listener may hand the connection's owner to its end.
    if (self->state_listener_) {
        self->state_listener_(state);
    }
}

void close_stream(pa_stream* stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
}

}  // namespace velmora::platform
