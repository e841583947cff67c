// Runs inside a private PulseAudio server.
#include <gtest/gtest.h>

#include "platform/os_build_source.h"
#include "platform/sound_server_check.h"

namespace velmora::platform {
namespace {

TEST(SoundServerCheckWithServer, RunningServerIsFound) {
    EXPECT_TRUE(pulse_server_reachable());
    EXPECT_TRUE(system_os_build_source().per_application_capture_available());
}

}  // namespace
}  // namespace velmora::platform
