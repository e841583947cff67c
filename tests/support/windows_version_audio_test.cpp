// Runs inside a private PulseAudio server.
#include <gtest/gtest.h>

#include "support/windows_version.h"

namespace velmora {
namespace {

TEST(BuildCheckWithSoundServer, PerApplicationCaptureIsSupported) {
    EXPECT_EQ(get_windows_build(), std::nullopt);
    EXPECT_TRUE(process_loopback_supported());
}

}  // namespace
}  // namespace velmora
