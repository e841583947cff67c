/*
 * Feeds key codes, modifiers and made-up times to the keyboard rules, with no window or real clock
 * involved. The secret word is tracked in a SecretWordState that the caller keeps between presses,
 * so the order and the times of the calls decide the outcome. The space bar rule keeps no state
 * here and is given a callback that counts how often it is asked.
 */
#include "app/key_hook_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// The fields stand for Ctrl, Shift and Alt, in that order.
constexpr KeyModifiers CTRL_SHIFT{true, true, false};

TEST(KeyLetter, ReadsBothCasesAsCapitals) {
    struct Case {
        int code;
        std::optional<char> letter;
    };
    // The characters '@', '[', '`' and '{' are the direct ASCII neighbours of the two letter
    // ranges, so a bound that is off by one shows up here. The codes -1 and 300 do not fit an
    // ASCII character and must yield no letter either.
    const Case cases[] = {{'A', 'A'},          {'Z', 'Z'},          {'a', 'A'},
                          {'z', 'Z'},          {'@', std::nullopt}, {'[', std::nullopt},
                          {'`', std::nullopt}, {'{', std::nullopt}, {'5', std::nullopt},
                          {32, std::nullopt},  {-1, std::nullopt},  {300, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(key_letter(c.code), c.letter) << c.code;
    }
}

struct Press {
    int code;
    double time;
    KeyModifiers modifiers = CTRL_SHIFT;
};

// Feeds the presses and returns the index of each press that opened the log window.
std::vector<std::size_t> opening_presses(SecretWordState& state,
                                         const std::vector<Press>& presses) {
    std::vector<std::size_t> opened;
    for (std::size_t i = 0; i < presses.size(); ++i) {
        // The same state goes through the whole list, so an index is recorded for the press that
        // completes the word, not for the one that began it.
        if (feed_secret_word(state, presses[i].code, presses[i].modifiers, presses[i].time)) {
            opened.push_back(i);
        }
    }
    return opened;
}

TEST(SecretWord, OpensTheLogWindowOnlyOnTheLastLetterOfTheWord) {
    const KeyModifiers ctrl_alt_shift{true, true, true};
    const KeyModifiers shift_only{false, true, false};
    struct Case {
        const char* what;
        std::vector<Press> presses;
        std::vector<std::size_t> opened;
    };
    // The limit applies to the gap between neighbouring presses, not to the whole word: K at 1 and
    // T at 7 still open the window because each gap is exactly 2.0 s. V at 2 and R at 4.01 are
    // 2.01 s apart, so the word is lost. Any key with Ctrl and Shift counts for this: the digit at
    // 4.5 comes 2.5 s after V and drops the progress, although R follows it by only 0.1 s.
    const Case cases[] = {
        {"the word in order", {{'K', 1}, {'V', 2}, {'R', 3}, {'T', 4}}, {3}},
        {"lower-case codes", {{'k', 1}, {'v', 1.5}, {'r', 2}, {'t', 2.5}}, {3}},
        {"first letter twice restarts the word",
         {{'K', 1}, {'K', 1.1}, {'V', 1.2}, {'R', 1.3}, {'T', 1.4}},
         {4}},
        {"a letter outside the word is ignored",
         {{'K', 1}, {'V', 1.1}, {'X', 1.2}, {'R', 1.3}, {'T', 1.4}},
         {4}},
        {"a digit in between is ignored",
         {{'K', 1}, {'V', 1.1}, {'7', 1.2}, {'R', 1.3}, {'T', 1.4}},
         {4}},
        {"exactly 2.0 s between letters still counts",
         {{'K', 1}, {'V', 3}, {'R', 5}, {'T', 7}},
         {3}},
        {"a pause over 2.0 s after the second letter",
         {{'K', 1}, {'V', 2}, {'R', 4.01}, {'T', 4.5}},
         {}},
        {"a late non-letter key starts over too",
         {{'K', 1}, {'V', 2}, {'5', 4.5}, {'R', 4.6}, {'T', 4.7}},
         {}},
        {"word out of order", {{'V', 1}, {'K', 2}, {'T', 3}, {'R', 4}}, {}},
        {"typed twice opens twice",
         {{'K', 1}, {'V', 1}, {'R', 1}, {'T', 1}, {'K', 2}, {'V', 2}, {'R', 2}, {'T', 2}},
         {3, 7}},
        {"with Alt held",
         {{'K', 1, ctrl_alt_shift},
          {'V', 1, ctrl_alt_shift},
          {'R', 1, ctrl_alt_shift},
          {'T', 1, ctrl_alt_shift}},
         {}},
        {"without Ctrl",
         {{'K', 1, shift_only}, {'V', 1, shift_only}, {'R', 1, shift_only}, {'T', 1, shift_only}},
         {}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps a half-typed word from leaking into the next one.
        SecretWordState state;
        EXPECT_EQ(opening_presses(state, c.presses), c.opened) << c.what;
    }
}

TEST(SecretWord, KeysWithoutCtrlShiftLeaveTheProgressAlone) {
    SecretWordState state;
    feed_secret_word(state, 'K', CTRL_SHIFT, 1.0);
    feed_secret_word(state, 'V', CTRL_SHIFT, 1.1);
    EXPECT_FALSE(feed_secret_word(state, 'R', KeyModifiers{true, true, true}, 1.2));
    EXPECT_FALSE(feed_secret_word(state, 'T', KeyModifiers{}, 1.3));
    // Neither the letters nor the time moved, so the next gap is still measured from V at 1.1, and
    // R at 1.4 continues the word.
    EXPECT_EQ(state.typed, "KV");
    EXPECT_DOUBLE_EQ(state.last_letter_time, 1.1);
    feed_secret_word(state, 'R', CTRL_SHIFT, 1.4);
    EXPECT_TRUE(feed_secret_word(state, 'T', CTRL_SHIFT, 1.5));
    // Completing the word empties the progress, which is what lets it be typed again from the
    // start.
    EXPECT_EQ(state.typed, "");
}

TEST(SpaceBar, DumpsOnlyWhenTheEngineCanDumpAndNobodyIsTyping) {
    struct Case {
        const char* what;
        int code;
        bool can_dump;
        bool dumps;
        // Expected number of calls to can_dump: the key code is tested first, so a key other than
        // space costs no question to the engine.
        int engine_asked;
    };
    const Case cases[] = {
        {"space while a DUMP is possible", ' ', true, true, 1},
        {"space while nothing can be dumped", ' ', false, false, 1},
        {"another key never asks the engine", 'A', true, false, 0},
        {"enter is not the DUMP key", 13, true, false, 0},
    };
    for (const Case& c : cases) {
        int asked = 0;
        auto can_dump = [&] {
            ++asked;
            return c.can_dump;
        };
        // A null focus takes the typing check out of play here.
        EXPECT_EQ(space_bar_dumps(c.code, can_dump, nullptr), c.dumps) << c.what;
        EXPECT_EQ(asked, c.engine_asked) << c.what;
    }
}

}  // namespace
}  // namespace velmora
