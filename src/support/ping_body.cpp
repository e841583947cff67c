/*
 * Builds the ping's JSON text in memory, with no state kept between calls. ping_body writes the
 * braces and commas and hands each member to append_member, which passes key and value through
 * json_string. That function takes the text one code point at a time from next_code_point and
 * escapes what cannot stand as it is.
 */
#include "support/ping_body.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace velmora {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the code point at `at` and moves `at` past it; an invalid sequence (bad
// lead byte, missing continuation, overlong form, surrogate, beyond U+10FFFF) gives
// the replacement character and moves on by one byte.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // Sequence length, payload bits of the lead byte, and the smallest code point that
    // needs this length (anything below is an overlong form).
    int length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        smallest = 0x10000;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above ends up here.
        ++at;
        return REPLACEMENT_CHARACTER;
    }
    // Checked before the loop below, which would otherwise read past the end. A text ending in E2
    // 82 gives two replacement characters, one for each byte.
    if (at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return REPLACEMENT_CHARACTER;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char continuation = byte(at + static_cast<std::size_t>(i));
        if ((continuation & 0xC0) != 0x80) {
            // Only the lead is skipped, so the byte that broke the sequence is decoded afresh: C3
            // 22 gives U+FFFD and then a quote, which json_string still escapes.
            ++at;
            return REPLACEMENT_CHARACTER;
        }
        // Each continuation adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (continuation & 0x3F);
    }
    if (code_point < smallest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        ++at;
        return REPLACEMENT_CHARACTER;
    }
    at += static_cast<std::size_t>(length);
    return code_point;
}

void append_u_escape(std::string& out, std::uint32_t unit) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "\\u%04x", static_cast<unsigned>(unit));
    out += text.data();
}

void append_member(std::string& out, std::string_view key, std::string_view value) {
    out += json_string(key);
    out += ": ";
    out += json_string(value);
}

}  // namespace

std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    for (std::size_t at = 0; at < utf8.size();) {
        // Moves `at` on by at least one byte, so the loop ends without a step of its own.
        const char32_t c = next_code_point(utf8, at);
        switch (c) {
            case U'"':
                out += "\\\"";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'\b':
                out += "\\b";
                continue;
            case U'\f':
                out += "\\f";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else if (c <= 0xFFFF) {
            append_u_escape(out, c);
        } else {
            // Beyond the Basic Multilingual Plane: the UTF-16 surrogate pair.
            const char32_t offset = c - 0x10000;
            append_u_escape(out, 0xD800 + (offset >> 10));
            append_u_escape(out, 0xDC00 + (offset & 0x3FF));
        }
    }
    out += '"';
    return out;
}

std::string ping_body(std::string_view install_id, std::string_view version, std::string_view kind,
                      std::string_view product) {
    std::string body = "{";
    append_member(body, "installId", install_id);
    body += ", ";
    append_member(body, "version", version);
    body += ", ";
    append_member(body, "kind", kind);
    body += ", ";
    append_member(body, "product", product);
    body += "}";
    return body;
}

}  // namespace velmora
