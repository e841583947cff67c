#include "platform/sound_server_check.h"

#include <new>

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
