/*
 * Turns settings text into a list of lines and finds or changes entries by scanning that list
 * afresh on each call; there is no index to keep in step. Two line readers, one for headers and
 * one for entries, decide what a line means, so lookups and edits agree on it. A scan carries the
 * current group from one header to the next. Values are encoded just before they are stored and
 * decoded as they are returned, while the lines in between hold the stored form.
 */
#include "platform/ini_document.h"

#include <stdexcept>

namespace velmora::platform {
namespace {

constexpr std::string_view BLANKS = " \t";

std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank character was found above, so this search cannot fail.
    const auto last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

// The group name of a "[group]" line, or none for any other line.
std::optional<std::string_view> header_name(std::string_view line) {
    const std::string_view trimmed = trim_blanks(line);
    // The length test keeps a lone "[" or "]" from being cut as if it were a pair. "[]" passes and
    // gives an empty name, and "[a] ; note" is no header because it does not end in "]".
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') {
        return std::nullopt;
    }
    return trim_blanks(trimmed.substr(1, trimmed.size() - 2));
}

// Both members are views into the line they were read from, so they are valid only until that line
// is changed or destroyed.
struct Entry {
    std::string_view name;
    std::string_view stored_value;
};

// The name and stored value of a "name=value" line; none for comments, headers and
// lines without "=".
std::optional<Entry> entry_of(std::string_view line) {
    const std::string_view trimmed = trim_blanks(line);
    // Anything starting with "[" is refused here, so a broken header such as "[a=1" is not taken
    // for an entry.
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' ||
        trimmed.front() == '[') {
        return std::nullopt;
    }
    // The first "=" splits the line, so a value may contain more of them: "a=b=c" has the name "a"
    // and the value "b=c".
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = trim_blanks(trimmed.substr(0, equals));
    if (name.empty()) {
        return std::nullopt;
    }
    return Entry{name, trim_blanks(trimmed.substr(equals + 1))};
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool has_blank_at_either_end(std::string_view text) {
    return !text.empty() && (BLANKS.find(text.front()) != std::string_view::npos ||
                             BLANKS.find(text.back()) != std::string_view::npos);
}

// Blanks at the ends would be trimmed when the header is read back, so the group would never match
// again; a line break would split the header in two.
void check_group(std::string_view group) {
    if (group.empty() || has_line_break(group) || has_blank_at_either_end(group) ||
        group.find_first_of("[]") != std::string_view::npos) {
        throw std::invalid_argument("not a usable settings group name: '" + std::string(group) +
                                    "'");
    }
}

// The empty test comes first because front() needs a character. A name with "=" would be cut short
// on reading, and one starting with ";", "#" or "[" would not be read as an entry.
void check_name(std::string_view name) {
    if (name.empty() || has_line_break(name) || has_blank_at_either_end(name) ||
        name.find('=') != std::string_view::npos ||
        std::string_view(";#[").find(name.front()) != std::string_view::npos) {
        throw std::invalid_argument("not a usable setting name: '" + std::string(name) + "'");
    }
}

}  // namespace

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument document;
    // Editors on Windows start a UTF-8 file with a byte-order mark; it belongs
    // to no line, and the rewritten file goes without it.
    constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
    if (text.starts_with(UTF8_BOM)) {
        text.remove_prefix(UTF8_BOM.size());
    }
    std::size_t start = 0;
    // The final newline ends the last line and starts no new one: "a\nb" and "a\nb\n" both give
    // two lines, while "a\n\n" gives "a" and an empty line.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // A file edited on Windows ends its lines with "\r\n".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        document.lines_.emplace_back(line);
        start = end + 1;
    }
    return document;
}

std::string IniDocument::text() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

bool IniDocument::has_group(std::string_view group) const {
    for (const auto& line : lines_) {
        // A line that is no header yields no value, which is unequal to every group name, even an
        // empty one.
        if (header_name(line) == group) {
            return true;
        }
    }
    return false;
}

// Sections that repeat a group name are read as one group, and the first matching entry wins.
// Entries above the first header belong to no group and are never found.
std::optional<std::string> IniDocument::value(std::string_view group, std::string_view name) const {
    bool in_group = false;
    for (const auto& line : lines_) {
        if (const auto header = header_name(line)) {
            in_group = *header == group;
        } else if (in_group) {
            const auto entry = entry_of(line);
            if (entry && entry->name == name) {
                return decode_ini_value(entry->stored_value);
            }
        }
    }
    return std::nullopt;
}

void IniDocument::set_value(std::string_view group, std::string_view name, std::string_view value) {
    // Both checks run before any line is touched, so a refused name leaves the document unchanged.
    check_group(group);
    check_name(name);
    const std::string line = std::string(name) + "=" + encode_ini_value(value);

    bool in_group = false;
    bool in_first_section = false;
    // A new entry goes after the last non-blank line of the group's first section, so
    // the blank line that separates it from the next group stays where it is.
    std::optional<std::size_t> last_line_of_first_section;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto header = header_name(lines_[i])) {
            in_group = *header == group;
            // True only for the first section with this name, since the position is still unset
            // when its header is met. Later sections of the same name are searched for the entry
            // but never receive a new one.
            in_first_section = in_group && !last_line_of_first_section;
            if (in_first_section) {
                last_line_of_first_section = i;
            }
            continue;
        }
        if (!in_group) {
            continue;
        }
        const auto entry = entry_of(lines_[i]);
        if (entry && entry->name == name) {
            // This is the same entry value() would return, so the new value is what is read next.
            // Later duplicates stay as they are.
            lines_[i] = line;
            return;
        }
        if (in_first_section && !trim_blanks(lines_[i]).empty()) {
            last_line_of_first_section = i;
        }
    }
    if (last_line_of_first_section) {
        // With the lines "[a]", "x=1", "" and "[b]", the last non-blank line of "a" is index 1, so
        // a new entry goes in at 2, above the blank line. An empty section gets it right below its
        // header.
        const auto at = static_cast<std::ptrdiff_t>(*last_line_of_first_section + 1);
        lines_.insert(lines_.begin() + at, line);
        return;
    }
    // Sets the new group off with one blank line, unless the document is empty or already ends in
    // a blank one.
    if (!lines_.empty() && !trim_blanks(lines_.back()).empty()) {
        lines_.emplace_back();
    }
    lines_.push_back("[" + std::string(group) + "]");
    lines_.push_back(line);
}

// Since every double quote is escaped, a value that itself has quotes around it is stored starting
// with a backslash, and decoding does not mistake its quotes for the outer pair.
std::string encode_ini_value(std::string_view value) {
    std::string stored;
    stored.reserve(value.size() + 2);
    for (const char c : value) {
        switch (c) {
            case '\\':
                stored += "\\\\";
                break;
            case '"':
                stored += "\\\"";
                break;
            case '\n':
                stored += "\\n";
                break;
            case '\r':
                stored += "\\r";
                break;
            case '\t':
                stored += "\\t";
                break;
            default:
                stored += c;
        }
    }
    // Tabs are already escaped by now, so only spaces at the ends lead to quoting.
    if (has_blank_at_either_end(stored)) {
        stored = "\"" + stored + "\"";
    }
    return stored;
}

std::string decode_ini_value(std::string_view stored) {
    // The length test keeps a single double quote from counting as both the opening and the
    // closing one.
    if (stored.size() >= 2 && stored.front() == '"' && stored.back() == '"') {
        stored = stored.substr(1, stored.size() - 2);
    }
    std::string value;
    value.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == stored.size()) {
            value += c;
            continue;
        }
        const char next = stored[i + 1];
        switch (next) {
            case '\\':
                value += '\\';
                break;
            case '"':
                value += '"';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            default:
                value += c;
                continue;  // unknown escape: keep the backslash, then the char
        }
        // Steps over the second character of the pair, so a stored "\\n" becomes a backslash and
        // an "n" rather than a line break.
        ++i;
    }
    return value;
}

}  // namespace velmora::platform
