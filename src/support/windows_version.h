// Windows build detection for optional features: whether the system offers the
// capture of the audio of one application (or of all but one), on which the
// "application" and "all_pc" input modes rest.
#pragma once

#include <optional>

#include "platform/os_build_source.h"

namespace velmora {

// The first Windows build that offers process-loopback capture.
inline constexpr int PROCESS_LOOPBACK_MIN_BUILD = 20348;

// The build number of the running Windows; none when it cannot be read, which is
// always the case on Linux. Never fails.
std::optional<int> get_windows_build();
std::optional<int> get_windows_build(platform::OsBuildSource& source);

// Whether per-application capture is offered: by the build number where the system
// has one, otherwise by whether the sound system can capture single applications.
// Asked afresh on every call; never fails, a failure counts as no support.
bool process_loopback_supported();
bool process_loopback_supported(platform::OsBuildSource& source);

}  // namespace velmora
