// The decisions of the application-wide key hook: when the space bar dumps,
// and the hidden typed word (Ctrl+Shift held) that opens the debug log window.
// Pure rules over key codes and plain state; the main window's char hook reads
// the wx event, asks these rules and acts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class wxWindow;

namespace velmora {

// The hidden word, typed with Ctrl and Shift held and Alt released.
inline constexpr std::string_view SECRET_WORD = "KVRT";
// A longer pause between two letters of the word starts it over (exactly this long does not).
inline constexpr double SECRET_MAX_PAUSE_SECONDS = 2.0;

struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// Progress through the hidden word: between key presses `typed` is empty or a
// beginning of the word.
struct SecretWordState {
    std::string typed;
    double last_letter_time = 0.0;  // wall-clock seconds of the last accepted letter
};

// The upper-case letter of a key code: 'A'..'Z' as they are, 'a'..'z' as their
// capitals; none for any other code.
std::optional<char> key_letter(int key_code);

// Feeds one key press to the hidden word at wall-clock time `now`. Returns true
// when this press completes the word: the caller opens the debug log window and
// consumes the key. Presses without Ctrl+Shift, or with Alt, change nothing.
bool feed_secret_word(SecretWordState& state, int key_code, KeyModifiers modifiers, double now);

// True when the space bar (whatever modifiers are held) dumps: the engine can dump and the user is
// not typing into a text field or combo box. `engine_can_dump` takes the engine lock, so it is
// asked only for the space bar. The key still goes on to the focused control either way.
bool space_bar_dumps(int key_code, const std::function<bool()>& engine_can_dump,
                     const wxWindow* focused);

// True when the focused window takes typed text: a text field or a combo box,
// or any class derived from them. No focused window counts as not typing.
bool is_text_entry_focus(const wxWindow* focused);

}  // namespace velmora
