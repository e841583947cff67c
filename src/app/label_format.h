// The main window's texts that carry numbers or names, as pure functions so
// they are tested as tables. Numbers are formatted independently of the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// `value` in fixed-point notation with exactly two decimals ("7.50").
std::string two_decimals(double value);

// "Filler loaded. Delay: 7.00s."
std::string filler_loaded_status(double delay_seconds);
// "Delay: 7.00 Seconds"
std::string delay_label_text(double delay_seconds);
// "File: " and the last component of the path.
std::string file_label_text(std::string_view path);
// What the status line says at the end of the start-up when a default stands
// in for a saved filler (`filler`: the default's name) or a saved Audit Trail
// folder (`folder`: the one in use) that is missing; none when neither does.
std::optional<std::string> stand_in_status(const std::optional<std::string>& filler,
                                           const std::optional<std::string>& folder);
// "Version 1.1.2"
std::string version_label_text(std::string_view version);

}  // namespace velmora
