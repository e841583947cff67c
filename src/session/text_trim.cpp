/*
 * Copies the span from the first to the last character that is not white space.
 */
#include "session/text_trim.h"

namespace velmora {

std::string trim_whitespace(std::string_view text) {
    constexpr std::string_view whitespace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(whitespace);
    // Without this exit npos would reach substr as a start position and throw.
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(whitespace);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace velmora
