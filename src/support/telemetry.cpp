#include "support/telemetry.h"

#include <pthread.h>
#include <uuid/uuid.h>

#include <array>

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
                                      std::string_view kind) {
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
    return std::thread([target, ping = std::move(ping)] {
        ::pthread_setname_np(::pthread_self(), "telemetry-ping");
        try {
            _run(target, ping);
        } catch (...) {
            app_log().exception("Exception in thread %s", "telemetry-ping");
        }
    });
}

void report(std::string_view version, std::string_view kind) {
    if (auto ping_thread = _report_to(PingTarget{}, version, kind)) {
        // Fire and forget: the thread holds copies of all it uses, and the program may
        // end while the ping still waits for its reply.
        ping_thread->detach();
    }
}

}  // namespace velmora
