/*
 * Gives the keyboard focus to five real controls in turn and checks that a space press counts as a
 * dump only while the push button has it. The focused window is read back from
 * wxWindow::FindFocus(), so the rules judge what the toolkit itself reports. Each control must
 * have received the focus before the rules are asked.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "app/key_hook_rules.h"
#include "controls/wx_test_app.h"

namespace velmora {
namespace {

using testing::pump_events_until;
using testing::TestFrame;

// A field of the kind a dialog might derive for its own input.
class NumberField : public wxTextCtrl {
  public:
    explicit NumberField(wxWindow* parent) : wxTextCtrl(parent, wxID_ANY) {}
};

TEST(SpaceBarFocus, TypingIntoATextFieldOrComboBoxNeverDumps) {
    TestFrame frame;
    // The controls are created with plain new because a wxWidgets parent destroys its children.
    auto* text = new wxTextCtrl(frame.panel(), wxID_ANY);
    auto* log_view = new wxTextCtrl(frame.panel(), wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                    wxTE_MULTILINE | wxTE_READONLY);
    auto* number = new NumberField(frame.panel());
    auto* combo = new wxComboBox(frame.panel(), wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                 wxArrayString{});
    auto* button = new wxButton(frame.panel(), wxID_ANY, "Close");
    for (wxWindow* window : {static_cast<wxWindow*>(text), static_cast<wxWindow*>(log_view),
                             static_cast<wxWindow*>(number), static_cast<wxWindow*>(combo),
                             static_cast<wxWindow*>(button)}) {
        frame.add(window, wxSize(200, -1));
    }
    frame.show();

    struct Case {
        const char* what;
        wxWindow* focused;
        bool dumps;
    };
    const Case cases[] = {
        {"text field", text, false},           {"read-only log view", log_view, false},
        {"derived text field", number, false}, {"combo box", combo, false},
        {"push button", button, true},
    };
    for (const Case& c : cases) {
        c.focused->SetFocus();
        // Focus can arrive only after events have been handled. The assertion ends the test on a
        // timeout, since the checks below would otherwise judge the wrong window.
        ASSERT_TRUE(pump_events_until([&] { return wxWindow::FindFocus() == c.focused; }))
            << c.what;
        EXPECT_EQ(is_text_entry_focus(wxWindow::FindFocus()), !c.dumps) << c.what;
        // The dump condition is fixed at true, so the focus alone decides the result.
        EXPECT_EQ(space_bar_dumps(
                      WXK_SPACE, [] { return true; }, wxWindow::FindFocus()),
                  c.dumps)
            << c.what;
    }
    // No focused window means that nobody is typing, so space dumps.
    EXPECT_TRUE(space_bar_dumps(
        WXK_SPACE, [] { return true; }, nullptr));
}

}  // namespace
}  // namespace velmora
