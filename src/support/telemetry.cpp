#include "support/telemetry.h"

#include <pthread.h>
#include <uuid/uuid.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/settings_store.h"
#include "support/app_logging.h"
#include "support/http_post.h"
#include "support/ping_body.h"
#include "support/telemetry_internal.h"

namespace velmora {

const char ENDPOINT[] = "https://" VELMORA_USAGE_HOST "/ping";

namespace {

constexpr char INSTALL_ID[] = "install_id";

std::string trimmed(std::string_view text) {
    constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(WHITE_SPACE);
    return std::string(text.substr(first, last - first + 1));
}

// The pings sent in the background, so the end of the process can stop them:
// a ping left running while the TLS library frees its state at exit crashes.
// Made once and never destroyed, so a ping thread never outlives it.
struct BackgroundPings {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> threads;
    std::size_t running = 0;
    std::atomic<bool> stopping{false};
};

BackgroundPings& background_pings() {
    static auto* pings = new BackgroundPings;
    return *pings;
}

// Runs before the TLS and HTTP libraries' own exit-time clean-up, because it is
// registered after they were set up: at whatever exit, pings are stopped first.
void stop_pings_at_exit() {
    if (!stop_usage_pings(PING_EXIT_WAIT)) {
        // A ping stuck beyond its bound would run on freed state once the
        // clean-up ran: the process ends here without it.
        std::fflush(nullptr);
        ::_exit(EXIT_FAILURE);
    }
}

std::string new_install_id() {
    uuid_t id;
    uuid_generate_random(id);
    std::array<char, 37> text{};
    uuid_unparse_lower(id, text.data());
    return text.data();
}

}  // namespace

std::string _reg_get(std::string_view name, std::string_view default_value) {
    try {
        auto value = platform::SettingsStore::for_user().read(name);
        if (value.present()) {
            return std::move(value.text);
        }
    } catch (const std::exception&) {
        // An unreadable store counts as one without the value.
    }
    return std::string(default_value);
}

void _reg_set(std::string_view name, std::string_view value) {
    try {
        platform::SettingsStore::for_user().write(name, value);
    } catch (const std::exception&) {
        app_log().debug_with_failure("telemetry: could not persist %s", name);
    }
}

std::string get_or_create_install_id() {
    const std::string existing = trimmed(_reg_get(INSTALL_ID));
    if (!existing.empty()) {
        return existing;
    }
    std::string created = new_install_id();
    _reg_set(INSTALL_ID, created);
    return created;
}

void _run(const PingTarget& target, const Ping& ping) {
    HttpPostRequest request;
    request.cancelled = &background_pings().stopping;
    request.url = target.url;
    request.body = ping_body(ping.install_id, ping.version, ping.kind, PRODUCT);
    request.headers = {"Content-Type: application/json"};
    request.user_agent = "Velmora/" + ping.version;
    request.timeout = target.timeout;
    try {
        const HttpStatus status = http_post(request);
        if (status.success()) {
            app_log().debug("telemetry %s -> %s", ping.kind, status.code);
        } else {
            app_log().debug("telemetry failed: %s", status.error_description());
        }
    } catch (const HttpExchangeError& failure) {
        app_log().debug("telemetry failed: %s", failure);
    }
}

std::optional<std::thread> _report_to(const PingTarget& target, std::string_view version,
                                      std::string_view kind, std::function<void()> on_end) {
    Ping ping;
    ping.version = trimmed(version);
    if (ping.version.empty()) {
        return std::nullopt;
    }
    ping.install_id = get_or_create_install_id();
    ping.kind = trimmed(kind);
    if (ping.kind.empty()) {
        ping.kind = "start";
    }
    // On the caller's thread, before any other thread can use the client.
    init_http_client();
    return std::thread([target, ping = std::move(ping), on_end = std::move(on_end)] {
        ::pthread_setname_np(::pthread_self(), "telemetry-ping");
        try {
            _run(target, ping);
        } catch (...) {
            app_log().exception("Exception in thread %s", "telemetry-ping");
        }
        if (on_end) {
            on_end();
        }
    });
}

void _report_in_background(const PingTarget& target, std::string_view version,
                           std::string_view kind) {
    BackgroundPings& pings = background_pings();
    {
        std::lock_guard lock(pings.mutex);
        if (pings.stopping) {
            return;
        }
        ++pings.running;
    }
    const auto signed_off = [&pings] {
        std::lock_guard lock(pings.mutex);
        --pings.running;
        pings.changed.notify_all();
    };
    std::optional<std::thread> ping;
    try {
        ping = _report_to(target, version, kind, signed_off);
        // Registered after _report_to has set up the HTTP client, so it runs
        // before that client's and the TLS library's exit-time clean-up.
        static const bool exit_hook = std::atexit(stop_pings_at_exit) == 0;
        if (!exit_hook) {
            app_log().warning("telemetry: the ping cannot be stopped at exit");
        }
    } catch (...) {
        if (!ping) {
            signed_off();
        }
        throw;
    }
    if (!ping) {
        signed_off();
        return;
    }
    std::lock_guard lock(pings.mutex);
    pings.threads.push_back(std::move(*ping));
}

void report(std::string_view version, std::string_view kind) {
    _report_in_background(PingTarget{}, version, kind);
}

bool stop_usage_pings(std::chrono::milliseconds timeout) {
    BackgroundPings& pings = background_pings();
    std::vector<std::thread> threads;
    bool stopped = false;
    {
        std::unique_lock lock(pings.mutex);
        pings.stopping = true;
        stopped = pings.changed.wait_for(lock, timeout, [&] { return pings.running == 0; });
        threads.swap(pings.threads);
    }
    for (std::thread& thread : threads) {
        if (stopped) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    return stopped;
}

}  // namespace velmora
