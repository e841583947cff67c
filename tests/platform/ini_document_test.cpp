/*
 * Checks how IniDocument turns text into groups and values and back into text. The value cases
 * compare the encoded form and then send each value through set_value, text and parse; the other
 * tests parse hand-written text, edit it and compare the whole result, so a line lost or moved
 * shows up. Names that would not survive a round trip must be refused without changing the
 * document.
 */
#include "platform/ini_document.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora::platform {
namespace {

struct ValueCase {
    const char* name;
    std::string value;
    std::string stored;

    // Lets a failing test print the case's name instead of the bytes of the struct.
    friend std::ostream& operator<<(std::ostream& out, const ValueCase& c) { return out << c.name; }
};

class IniValueTest : public ::testing::TestWithParam<ValueCase> {};

// Checks the encoder's exact output as well as the round trip, since an encoder and a parser with
// the same mistake would still agree with each other.
TEST_P(IniValueTest, StoredFormReadsBackAsTheSameValue) {
    EXPECT_EQ(encode_ini_value(GetParam().value), GetParam().stored);
    IniDocument document;
    document.set_value("Settings", "v", GetParam().value);
    EXPECT_EQ(IniDocument::parse(document.text()).value("Settings", "v"), GetParam().value);
}

// Blanks at the ends need the enclosing quotes because the parser trims a bare value: `  id ` is
// stored as `"  id "`. Quotes that belong to the value are escaped, so a value of just two quotes
// is not taken for an empty quoted one. UTF-8 bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, IniValueTest,
    ::testing::Values(ValueCase{"Plain", "Speakers (USB Audio)", "Speakers (USB Audio)"},
                      ValueCase{"Empty", "", ""},
                      ValueCase{"WindowsPath", R"(C:\Users\me\filler.mp3)",
                                R"(C:\\Users\\me\\filler.mp3)"},
                      ValueCase{"BlanksAround", "  id ", R"("  id ")"},
                      ValueCase{"QuotesAndEquals", R"(a "b" = c)", R"(a \"b\" = c)"},
                      ValueCase{"LineBreaksAndTab", "a\nb\r\tc", R"(a\nb\r\tc)"},
                      ValueCase{"OnlyQuotes", "\"\"", R"(\"\")"},
                      ValueCase{"Utf8", "Lautsprecher \xC3\xBC", "Lautsprecher \xC3\xBC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniDocument, ReadsHandWrittenFilesLeniently) {
    const auto document = IniDocument::parse(
        "; comment\r\n"
        "[Other]\r\n"
        "input_device=wrong group\r\n"
        "[ Settings ]\r\n"
        "  input_device = Line In  \r\n"
        "filler_file=C:\\files\\jingle.mp3\r\n"
        "not an entry\r\n"
        "empty=\r\n");
    EXPECT_TRUE(document.has_group("Settings"));
    // The same key stands in [Other] first, so this also fails if the lookup ignores the group.
    // The blanks inside the brackets and around key and value are dropped.
    EXPECT_EQ(document.value("Settings", "input_device"), "Line In");
    // "\f" is no escape of ours: the backslash stays.
    EXPECT_EQ(document.value("Settings", "filler_file"), "C:\\files\\jingle.mp3");
    // An entry with nothing after the equals sign has an empty value, which differs from the
    // nullopt of a line or key that is no entry.
    EXPECT_EQ(document.value("Settings", "empty"), "");
    EXPECT_EQ(document.value("Settings", "not an entry"), std::nullopt);
    EXPECT_EQ(document.value("Settings", "missing"), std::nullopt);
    EXPECT_EQ(document.value("Missing", "input_device"), std::nullopt);
}

TEST(IniDocument, SettingAValueKeepsEveryOtherLine) {
    auto document = IniDocument::parse(
        "# kept\n"
        "[Settings]\n"
        "input_device=Old\n"
        "output_device=Speakers\n"
        "\n"
        "[Other]\n"
        "x=1\n");
    // Three places for a value: an existing key is replaced on its line, a new key goes after the
    // group's last entry and before the blank line, and a new group goes to the end after a blank
    // line.
    document.set_value("Settings", "input_device", "New");
    document.set_value("Settings", "install_id", "abc");
    document.set_value("Third", "y", "2");
    EXPECT_EQ(document.text(),
              "# kept\n"
              "[Settings]\n"
              "input_device=New\n"
              "output_device=Speakers\n"
              "install_id=abc\n"
              "\n"
              "[Other]\n"
              "x=1\n"
              "\n"
              "[Third]\n"
              "y=2\n");
}

TEST(IniDocument, AByteOrderMarkBelongsToNoLineAndIsNotWrittenBack) {
    auto document = IniDocument::parse("\xEF\xBB\xBF[Settings]\r\ninput_device=Line In\r\n");
    EXPECT_TRUE(document.has_group("Settings"));
    EXPECT_EQ(document.value("Settings", "input_device"), "Line In");
    document.set_value("Settings", "output_device", "Speakers");
    // The CRLF line ends of the input come back as plain LF, on the untouched line too.
    EXPECT_EQ(document.text(), "[Settings]\ninput_device=Line In\noutput_device=Speakers\n");
}

TEST(IniDocument, RefusesNamesThatCouldNotBeReadBack) {
    IniDocument document;
    // Written out, each would read back as something else: " padded" would lose its blank,
    // "[group" would look like a group line and ";comment" like a comment.
    for (const char* name : {"", "a=b", "line\nbreak", " padded", "[group", ";comment"}) {
        EXPECT_THROW(document.set_value("Settings", name, "v"), std::invalid_argument) << name;
    }
    EXPECT_THROW(document.set_value("Set]tings", "name", "v"), std::invalid_argument);
    // A refused name must not leave even an empty [Settings] group behind.
    EXPECT_EQ(document.text(), "");
}

}  // namespace
}  // namespace velmora::platform
