/*
 * Answers both questions through a build source, the system's own unless the caller passes one,
 * and turns an exception from its queries into an absent value or false.
 */
#include "support/windows_version.h"

namespace velmora {

std::optional<int> get_windows_build() {
    return get_windows_build(platform::system_os_build_source());
}

std::optional<int> get_windows_build(platform::OsBuildSource& source) {
    try {
        return source.build_number();
    } catch (...) {
        return std::nullopt;
    }
}

bool process_loopback_supported() {
    return process_loopback_supported(platform::system_os_build_source());
}

bool process_loopback_supported(platform::OsBuildSource& source) {
    // A known build decides alone: 20347 gives false without asking about the capture.
    if (const auto build = get_windows_build(source)) {
        return *build >= PROCESS_LOOPBACK_MIN_BUILD;
    }
    try {
        return source.per_application_capture_available();
    } catch (...) {
        return false;
    }
}

}  // namespace velmora
