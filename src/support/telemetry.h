// The anonymous usage ping: a random identifier of this installation, the
// program's version, the kind of event and the product word, posted once in the
// background. Nothing about the user, the machine or the audio is sent.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

inline constexpr char PRODUCT[] = "velmora";

// Sends one ping and returns as soon as its thread "telemetry-ping" has started; the
// network exchange and its outcome (logged at debug level) stay on that thread.
// Does nothing when the version is empty or blank. Fails only when no identifier
// can be made or the thread cannot be started.
void report(std::string_view version, std::string_view kind = "start");

// The stored installation identifier, trimmed; or a new random one, stored in the
// settings (value "install_id") when nothing usable is stored. A new identifier that
// cannot be stored is returned all the same.
std::string get_or_create_install_id();

}  // namespace velmora
