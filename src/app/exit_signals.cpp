#include "app/exit_signals.h"

#include <atomic>

namespace velmora {
namespace {

// Written by the handler, on whatever thread the signal arrives: a lock-free
// atomic is all a handler may touch.
std::atomic<int> noted_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_exit_signal(int signal) {
    noted_signal.store(signal);
}

}  // namespace

int take_exit_signal() noexcept {
    return noted_signal.exchange(0);
}

ExitSignalWatch::ExitSignalWatch(std::function<void(int)> on_exit_signal, int interval_ms)
    : on_exit_signal_(std::move(on_exit_signal)) {
    struct sigaction action {};
    action.sa_handler = note_exit_signal;
    sigemptyset(&action.sa_mask);
    // One-shot: the second signal finds the default action again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < EXIT_SIGNALS.size(); ++i) {
        sigaction(EXIT_SIGNALS[i], &action, &previous_[i]);
    }
    Start(interval_ms);
}

ExitSignalWatch::~ExitSignalWatch() {
    Stop();
    for (std::size_t i = 0; i < EXIT_SIGNALS.size(); ++i) {
        sigaction(EXIT_SIGNALS[i], &previous_[i], nullptr);
    }
}

void ExitSignalWatch::Notify() {
    if (const int signal = take_exit_signal(); signal != 0) {
        on_exit_signal_(signal);
    }
}

}  // namespace velmora
