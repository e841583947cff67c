#include "platform/sound_server_check.h"

#include "platform/pulse_connection.h"

namespace velmora::platform {

bool pulse_server_reachable(std::chrono::milliseconds timeout) {
    PulseConnection connection;
    return connection.connect("Velmora", std::chrono::steady_clock::now() + timeout);
}

}  // namespace velmora::platform
