// What the build check asks of the operating system: its build number where it
// has one that decides features (Windows), and otherwise whether per-application
// audio capture is available.
#pragma once

#include <optional>

namespace velmora::platform {

class OsBuildSource {
  public:
    virtual ~OsBuildSource() = default;

    // The build number of the running Windows; none on a system without one.
    virtual std::optional<int> build_number() = 0;

    // Whether the sound system can capture the audio of single applications now.
    virtual bool per_application_capture_available() = 0;
};

// The running system's source. On Linux there is no build number, and per-application
// capture is available while a PulseAudio-protocol sound server answers.
OsBuildSource& system_os_build_source();

}  // namespace velmora::platform
