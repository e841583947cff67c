#include "platform/sound_server_check.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/pulse_connection.h"

namespace velmora::platform {

bool pulse_server_reachable(std::chrono::milliseconds timeout) {
    try {
        PulseConnection connection;
        return connection.connect("Velmora", PulseConnection::Clock::now() + timeout);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace velmora::platform

namespace velmora::platform {
namespace {

struct ServerWatch {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> answer;
    std::chrono::steady_clock::time_point answered_at;
    std::uint64_t generation = 0;  // counts finished checks
    bool checking = false;
};

// Never freed: a check may still run on its own thread while the program exits.
ServerWatch& server_watch() {
    static auto* watch = new ServerWatch;
    return *watch;
}

}  // namespace

bool pulse_server_available(std::chrono::milliseconds wait) {
    ServerWatch& watch = server_watch();
    std::unique_lock<std::mutex> lock(watch.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (watch.answer && now - watch.answered_at < SOUND_SERVER_ANSWER_FRESH) {
        return *watch.answer;
    }
    const std::uint64_t seen = watch.generation;
    if (!watch.checking) {
        watch.checking = true;
        std::thread([&watch] {
            const bool reachable = pulse_server_reachable();
            {
                std::lock_guard<std::mutex> guard(watch.mutex);
                watch.answer = reachable;
                watch.answered_at = std::chrono::steady_clock::now();
                watch.checking = false;
                ++watch.generation;
            }
            watch.answered.notify_all();
        }).detach();
    }
    // The very first answer is worth the check's own bound: guessing "no" would
    // turn a saved loopback mode into device mode on a merely slow start.
    const auto bound = watch.answer ? wait : SOUND_SERVER_CHECK_TIMEOUT + wait;
    watch.answered.wait_for(lock, bound, [&] { return watch.generation != seen; });
    return watch.answer.value_or(false);
}

}  // namespace velmora::platform
