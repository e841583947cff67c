// The anonymous usage ping: a random identifier of this installation, the
// program's version, the kind of event and the product word, posted once in the
// background. Nothing about the user, the machine or the audio is sent.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr char PRODUCT[] = "velmora";

// Sends one ping and returns as soon as its thread "telemetry-ping" has started; the
// network exchange and its outcome (logged at debug level) stay on that thread.
// Does nothing when the version is empty or blank. Fails only when no identifier
// can be made or the thread cannot be started.
// The ping is stopped before the process ends (see stop_usage_pings).
void report(std::string_view version, std::string_view kind = "start");

// Stops the pings in progress, and any later report() sends nothing: each
// ends at its next wait. True when all have ended within `timeout`. Also run
// by itself at the end of the process, before the TLS library frees what a
// ping would still use; a ping that will not end then ends the process at once.
bool stop_usage_pings(std::chrono::milliseconds timeout);

// The stored installation identifier, trimmed; or a new random one, stored in the
// settings (value "install_id") when nothing usable is stored. A new identifier that
// cannot be stored is returned all the same.
std::string get_or_create_install_id();

}  // namespace velmora
