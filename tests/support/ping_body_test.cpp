/*
 * Pins down the exact text of the ping's JSON: first how single strings are quoted and escaped,
 * then how the whole body is laid out. Both tests compare complete strings, so a change in spacing
 * or in the case of hex digits fails them even if the JSON means the same.
 */
#include "support/ping_body.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct JsonCase {
    const char* name;
    std::string text;
    std::string json;

    // GoogleTest prints a parameter through this operator, so a failure shows the case's name.
    friend std::ostream& operator<<(std::ostream& out, const JsonCase& c) { return out << c.name; }
};

class JsonStringTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStringTest, WritesPlainAsciiWithTheShortAndUnicodeEscapes) {
    EXPECT_EQ(json_string(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStringTest,
    ::testing::Values(JsonCase{"Plain", "1.1.2 start/stop ~", R"("1.1.2 start/stop ~")"},
                      JsonCase{"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
                      JsonCase{"ShortEscapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
                      JsonCase{"OtherControls", std::string("\x01\x1f\x7f", 3),
                               R"("\u0001\u001f\u007f")"},
                      JsonCase{"NulInside", std::string("a\0b", 3), R"("a\u0000b")"},
                      JsonCase{"TwoByteCharacter", "caf\xC3\xA9", R"("caf\u00e9")"},
                      JsonCase{"ThreeByteCharacter", "\xE2\x82\xAC", R"("\u20ac")"},
                      JsonCase{"AboveBmpAsSurrogatePair", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
                      JsonCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},
                      JsonCase{"StrayContinuationByte", "a\x80z", R"("a\ufffdz")"},
                      JsonCase{"TruncatedSequence", "a\xE2\x82", R"("a\ufffd\ufffd")"},
                      JsonCase{"OverlongSlash", "\xC0\xAF", R"("\ufffd\ufffd")"},
                      JsonCase{"EncodedSurrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
                      JsonCase{"Empty", "", R"("")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PingBody, MembersInFixedOrderWithCommaBlankAndColonBlank) {
    EXPECT_EQ(ping_body("0b7e2c1a-9f3d-4c2e-8a6b-1d2e3f4a5b6c", "1.1.2", "start", "velmora"),
              R"({"installId": "0b7e2c1a-9f3d-4c2e-8a6b-1d2e3f4a5b6c", "version": "1.1.2", )"
              R"("kind": "start", "product": "velmora"})");
}

}  // namespace
}  // namespace velmora
