// The program's version, shown in the main window and the about box and sent by
// the usage ping.
#pragma once

namespace velmora {

inline constexpr char APP_VERSION[] = "1.1.2";

}  // namespace velmora
