/*
 * Answers the build check on Linux through one function-local static: the build number stays
 * empty, and capture availability is asked afresh on each call.
 */
#include "platform/os_build_source.h"

#include "platform/sound_server_check.h"

namespace velmora::platform {
namespace {

class LinuxBuildSource : public OsBuildSource {
  public:
    std::optional<int> build_number() override { return std::nullopt; }
    bool per_application_capture_available() override { return pulse_server_available(); }
};

}  // namespace

OsBuildSource& system_os_build_source() {
    static LinuxBuildSource source;
    return source;
}

}  // namespace velmora::platform
