#include "app/key_hook_rules.h"

#include <wx/combobox.h>
#include <wx/defs.h>
#include <wx/textctrl.h>
#include <wx/window.h>

namespace velmora {

std::optional<char> key_letter(int key_code) {
    if (key_code >= 'A' && key_code <= 'Z') {
        return static_cast<char>(key_code);
    }
    if (key_code >= 'a' && key_code <= 'z') {
        return static_cast<char>(key_code - 'a' + 'A');
    }
    return std::nullopt;
}

bool feed_secret_word(SecretWordState& state, int key_code, KeyModifiers modifiers, double now) {
    if (!modifiers.ctrl || !modifiers.shift || modifiers.alt) {
        return false;
    }
    // Measured from the last accepted letter, for every key with these
    // modifiers, so a slow typist starts over even on a key without a letter.
    if (now - state.last_letter_time > SECRET_MAX_PAUSE_SECONDS) {
        state.typed.clear();
    }
    const std::optional<char> letter = key_letter(key_code);
    if (!letter || SECRET_WORD.find(*letter) == std::string_view::npos) {
        return false;
    }
    state.typed.push_back(*letter);
    state.last_letter_time = now;
    // Keep the longest tail that is still a beginning of the word, so a
    // repeated first letter restarts the word instead of spoiling it.
    while (!state.typed.empty() && !SECRET_WORD.starts_with(state.typed)) {
        state.typed.erase(0, 1);
    }
    if (state.typed == SECRET_WORD) {
        state.typed.clear();
        return true;
    }
    return false;
}

bool space_bar_dumps(int key_code, const std::function<bool()>& engine_can_dump,
                     const wxWindow* focused) {
    return key_code == WXK_SPACE && engine_can_dump() && !is_text_entry_focus(focused);
}

bool is_text_entry_focus(const wxWindow* focused) {
    return dynamic_cast<const wxTextCtrl*>(focused) != nullptr ||
           dynamic_cast<const wxComboBox*>(focused) != nullptr;
}

}  // namespace velmora
