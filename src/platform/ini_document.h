// A settings file in INI form ("[group]" headers, "name=value" entries), kept
// line by line so that changing one value leaves every other line of the file
// (other groups, comments, lines it does not understand) exactly as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

class IniDocument {
  public:
    // Never fails: a line that is neither a header nor an entry is kept as it stands.
    static IniDocument parse(std::string_view text);

    // The file text, each line ended by a newline.
    std::string text() const;

    bool has_group(std::string_view group) const;

    // The decoded value of `name` in `group`; none when the group or the entry is missing.
    std::optional<std::string> value(std::string_view group, std::string_view name) const;

    // Replaces the entry, or adds it at the end of its group, creating the group at the
    // end of the file when needed. Throws std::invalid_argument for a group or name that
    // could not be read back (empty, "=", brackets, line breaks, blanks around it).
    void set_value(std::string_view group, std::string_view name, std::string_view value);

  private:
    std::vector<std::string> lines_;
};

// The stored form of a value: backslash, double quote, tab and line breaks escaped,
// and the whole quoted when it has blanks at either end, which a reader would trim.
std::string encode_ini_value(std::string_view value);
// The value that a stored form stands for. Lenient with hand-edited text: an escape
// it does not know, such as "\f" in "C:\files", is kept as written.
std::string decode_ini_value(std::string_view stored);

}  // namespace velmora::platform
