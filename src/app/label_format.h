// The main window's texts that carry numbers or names, as pure functions so
// they are tested as tables. Numbers are formatted independently of the locale.
#pragma once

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
// "Version 1.1.2"
std::string version_label_text(std::string_view version);

}  // namespace velmora
