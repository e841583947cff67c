/*
 * Points PULSE_SERVER at a socket path in a temporary folder, where nothing listens, and checks
 * that the server probe, the capture capability and the build number then all report that there is
 * nothing.
 */
#include "platform/sound_server_check.h"

#include <gtest/gtest.h>

#include "platform/os_build_source.h"
#include "support/process_test_support.h"

namespace velmora::platform {
namespace {

TEST(SoundServerCheck, NoServerAtTheGivenAddressMeansNoPerApplicationCapture) {
    velmora::testing::TemporaryFolder folder;
    velmora::testing::ScopedEnv no_server("PULSE_SERVER",
                                          "unix:" + (folder.path() / "no-socket").string());
    EXPECT_FALSE(pulse_server_reachable());
    EXPECT_FALSE(system_os_build_source().per_application_capture_available());
    EXPECT_EQ(system_os_build_source().build_number(), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
