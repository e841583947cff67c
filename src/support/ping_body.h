// The usage ping's body: one JSON object in plain ASCII, its members in a fixed
// order and every character outside printable ASCII written as a \u escape.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// A JSON string literal, quotes included, for UTF-8 text. A byte that is not part
// of valid UTF-8 stands for U+FFFD, so the result is always valid JSON.
std::string json_string(std::string_view utf8);

// {"installId": ..., "version": ..., "kind": ..., "product": ...}
std::string ping_body(std::string_view install_id, std::string_view version, std::string_view kind,
                      std::string_view product);

}  // namespace velmora
