// The three input sources, as stored in the settings and compared by the main
// window and the settings dialog: one definition, so both always agree.
#pragma once

#include <string_view>

namespace velmora {

inline constexpr std::string_view INPUT_MODE_DEVICE = "device";
inline constexpr std::string_view INPUT_MODE_APPLICATION = "application";
inline constexpr std::string_view INPUT_MODE_ALL_PC = "all_pc";

}  // namespace velmora
