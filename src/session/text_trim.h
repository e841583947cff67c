// Trimming of texts that users and settings files hand us.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The text without leading and trailing white space (blank, tab, line breaks,
// form feed, vertical tab).
std::string trim_whitespace(std::string_view text);

}  // namespace velmora
