/*
 * Checks how capture and playback devices are ranked, combined into pairs to try, and reported
 * once running. Device lists become ordered name lists, and these, with the saved names, become
 * the candidate pairs, so the order of each step decides which devices are tried first. Other
 * tests cover the host API rule, the guess made when nothing is saved, and the status text. The
 * rules work on plain records and strings, so no audio hardware is needed.
 */
#include "session/device_pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

DeviceRecord device(std::string name, int hostapi = 0) {
    DeviceRecord record;
    record.name = std::move(name);
    record.hostapi = hostapi;
    return record;
}

using Names = std::vector<std::string>;
using Pairs = std::vector<DevicePair>;

TEST(DevicePairing, FollowsTheOrderOfTheWorkedExample) {
    // Mic appears under two host APIs but is expected once in the preferred names, after the
    // cable.
    const std::vector<DeviceRecord> inputs{
        device("Mic", 0), device("CABLE Output (Virtual Cable)", 0), device("Mic", 1)};
    const std::vector<DeviceRecord> outputs{device("Speakers"), device("Headphones")};

    const Names in = preferred_input_names(inputs);
    const Names out = preferred_output_names(outputs, "Headphones");
    EXPECT_EQ(in, (Names{"CABLE Output (Virtual Cable)", "Mic"}));
    EXPECT_EQ(out, (Names{"Headphones", "Speakers"}));
    // The saved pair comes first. Then each input is combined with the outputs in preferred order,
    // and Mic with Speakers is left out at the end because it already stands at the front.
    EXPECT_EQ(candidate_pairs("Mic", "Speakers", in, out),
              (Pairs{{"Mic", "Speakers"},
                     {"CABLE Output (Virtual Cable)", "Headphones"},
                     {"CABLE Output (Virtual Cable)", "Speakers"},
                     {"Mic", "Headphones"}}));
}

TEST(DevicePairing, PrefersOnlyTheTwoCableSpellings) {
    struct Case {
        const char* what;
        std::vector<DeviceRecord> inputs;
        Names preferred;
    };
    // Matching is by exact letter case, and the other devices keep their list order behind the
    // cables. Repeated cable names are kept here, unlike the repeated Mic in the first test; the
    // repeats disappear when the pairs are built.
    const Case cases[] = {
        {"no cable keeps list order", {device("Mic"), device("Line In")}, {"Mic", "Line In"}},
        {"capitalised spelling", {device("Mic"), device("Cable Output")}, {"Cable Output", "Mic"}},
        {"other letter cases get no preference",
         {device("Mic"), device("cable output"), device("CABLE OUTPUT")},
         {"Mic", "cable output", "CABLE OUTPUT"}},
        {"a cable under two host APIs is listed twice",
         {device("Mic", 0), device("CABLE Output", 0), device("CABLE Output", 1)},
         {"CABLE Output", "CABLE Output", "Mic"}},
        {"an empty name still counts", {device(""), device("Mic")}, {"", "Mic"}},
        {"no devices", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferred_input_names(c.inputs), c.preferred) << c.what;
    }
}

TEST(DevicePairing, PutsTheDefaultOutputFirstAndDropsEmptyNames) {
    // Speakers is listed under two host APIs and one name is empty, so each row also checks that
    // the repeat and the blank are dropped.
    const std::vector<DeviceRecord> outputs{device("Speakers"), device(""), device("HDMI"),
                                            device("Speakers", 1)};
    struct Case {
        const char* what;
        std::optional<std::string> default_output;
        Names preferred;
    };
    // The default output goes first even when the list does not contain it, as with USB Headset.
    const Case cases[] = {
        {"no default output device", std::nullopt, {"Speakers", "HDMI"}},
        {"default output listed later", "HDMI", {"HDMI", "Speakers"}},
        {"default output not in the list", "USB Headset", {"USB Headset", "Speakers", "HDMI"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preferred_output_names(outputs, c.default_output), c.preferred) << c.what;
    }
}

TEST(DevicePairing, TriesEachPairOnceWithTheSavedPairFirst) {
    struct Case {
        const char* what;
        std::string saved_input;
        std::string saved_output;
        Names in;
        Names out;
        Pairs pairs;
    };
    // A saved pair is tried first even if its device is no longer listed, as with Gone. It counts
    // only when both names are present: with just Mic saved, there is no pair of Mic and an empty
    // output. Without outputs there is nothing to combine, and the result is empty.
    const Case cases[] = {
        {"one device each, nothing saved", "", "", {"Mic"}, {"Spk"}, {{"Mic", "Spk"}}},
        {"saved pair not listed",
         "Gone",
         "Spk",
         {"Mic"},
         {"Spk"},
         {{"Gone", "Spk"}, {"Mic", "Spk"}}},
        {"only one saved name", "Mic", "", {"Mic"}, {"Spk"}, {{"Mic", "Spk"}}},
        {"repeated cable name",
         "",
         "",
         {"CABLE Output", "CABLE Output", "Mic"},
         {"Spk"},
         {{"CABLE Output", "Spk"}, {"Mic", "Spk"}}},
        {"no outputs", "", "", {"Mic"}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(candidate_pairs(c.saved_input, c.saved_output, c.in, c.out), c.pairs) << c.what;
    }
}

// An unknown host API on either side does not rule a pair out; only two known, different ones do.
TEST(DevicePairing, PairsOnlyWithinOneHostApiWhenBothAreKnown) {
    EXPECT_TRUE(hostapis_may_pair(1, 1));
    EXPECT_FALSE(hostapis_may_pair(0, 1));
    EXPECT_TRUE(hostapis_may_pair(std::nullopt, 1));
    EXPECT_TRUE(hostapis_may_pair(1, std::nullopt));
    EXPECT_TRUE(hostapis_may_pair(std::nullopt, std::nullopt));
}

TEST(DeviceGuess, TakesTheFirstCableCaptureOnAFirstRun) {
    // Cable Output stands before the other cables but is passed over: the guess accepts only the
    // capital spelling, although the preferred order above accepts both.
    const std::vector<DeviceRecord> with_cable{device("Mic"), device("Cable Output"),
                                               device("CABLE Output (A)"),
                                               device("CABLE Output (B)")};
    EXPECT_EQ(guess_cable_input(with_cable), "CABLE Output (A)");
    // An empty string means that no cable was found.
    EXPECT_EQ(guess_cable_input({device("Mic"), device("cable output")}), "");

    struct Case {
        const char* what;
        std::string saved_input;
        std::string saved_output;
        bool has_inputs;
        bool guess;
    };
    // A guess is needed only when both saved names are empty and there is at least one capture
    // device. A single saved name already counts as a choice and blocks it.
    const Case cases[] = {
        {"nothing saved", "", "", true, true},
        {"only the input saved", "Mic", "", true, false},
        {"only the output saved", "", "Spk", true, false},
        {"no capture devices", "", "", false, false},
    };
    for (const Case& c : cases) {
        const std::vector<DeviceRecord> inputs =
            c.has_inputs ? std::vector<DeviceRecord>{device("Mic")} : std::vector<DeviceRecord>{};
        EXPECT_EQ(needs_device_guess(c.saved_input, c.saved_output, inputs), c.guess) << c.what;
    }
}

TEST(StartupStatus, NamesThePairThatRuns) {
    struct Case {
        std::string input;
        std::string output;
        const char* text;
    };
    // An empty input is shown as (loopback), while an empty output leaves the text ending after
    // the colon and blank.
    const Case cases[] = {
        {"CABLE Output", "Speakers", "Audio ready \u00b7 in: CABLE Output \u00b7 out: Speakers"},
        {"", "Speakers", "Audio ready \u00b7 in: (loopback) \u00b7 out: Speakers"},
        {"Mic", "", "Audio ready \u00b7 in: Mic \u00b7 out: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio_ready_status(c.input, c.output), c.text);
    }
    // The dot is one character, two bytes of UTF-8.
    EXPECT_NE(audio_ready_status("a", "b").find("\xc2\xb7"), std::string::npos);
}

}  // namespace
}  // namespace velmora
