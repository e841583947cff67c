// The help dialog: its page, its size on the display and its close paths.
#include "dialogs/help_dialog.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/wx_test_app.h"
#include "dialogs/dialog_look.h"
#include "dialogs/dialog_sizing.h"
#include "dialogs/modal_test_support.h"
#include "dialogs/text_fit_test_support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace velmora::testing;

// Every static text of `window`'s tree, in creation order.
void collect_texts(wxWindow* window, std::vector<wxStaticText*>& texts) {
    for (wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            texts.push_back(text);
        }
        collect_texts(child, texts);
    }
}

std::vector<wxStaticText*> texts_of(wxWindow* window) {
    std::vector<wxStaticText*> texts;
    collect_texts(window, texts);
    return texts;
}

class HelpDialogTest : public ::testing::Test {
  protected:
    void TearDown() override {
        wxTheApp->ProcessIdle();
        EXPECT_EQ(shown_modal_dialog(), nullptr);
    }
};

// The page speaks of what a Linux user has: a null sink made with pactl rather
// than a cable driver to download, and it says how to open the debug log.
TEST_F(HelpDialogTest, PageHoldsTheIntroTheSectionsAndNoWindowsWords) {
    auto* dialog = new HelpDialog(nullptr);
    EXPECT_EQ(dialog->GetTitle(), "Help");
    EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(dialog->HasFlag(wxMAXIMIZE_BOX));

    std::vector<std::string> headings;
    std::string page;
    const auto texts = texts_of(dialog);
    ASSERT_FALSE(texts.empty());
    wxString intro = texts.front()->GetLabel();
    intro.Replace("\n", " ");  // wrapped at 480 px
    EXPECT_EQ(intro.utf8_string(),
              "Broadcast profanity delay for Linux — hold audio, DUMP mistakes before air.");
    EXPECT_EQ(texts.front()->GetForegroundColour(), _MUTED);
    for (wxStaticText* text : texts) {
        EXPECT_FALSE(text->GetFont().GetUnderlined()) << "no link: " << text->GetLabel();
        page += text->GetLabel().utf8_string() + "\n";
        if (text->GetFont().GetWeight() == wxFONTWEIGHT_BOLD) {
            headings.push_back(text->GetLabel().utf8_string());
        }
        // Wrapped at 480 px: no line of the page is wider.
        for (const wxString& line : wxSplit(text->GetLabel(), '\n')) {
            EXPECT_LE(text->GetTextExtent(line).x, HelpDialog::WRAP_WIDTH) << line;
        }
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Quick start", "DUMP triggers", "Audit Trail",
                                                  "Audio input", "Debug log"}));
    for (const char* windows_word : {"Windows", "WASAPI", "CABLE", "20348"}) {
        EXPECT_EQ(page.find(windows_word), std::string::npos) << windows_word;
    }
    // Wrapped lines join with a space again.
    std::replace(page.begin(), page.end(), '\n', ' ');
    for (const char* linux_word :
         {"pactl load-module module-null-sink", "Monitor of Cable", "PipeWire with pipewire-pulse",
          "Ctrl and Shift and type K, V, R, T"}) {
        EXPECT_NE(page.find(linux_word), std::string::npos) << linux_word;
    }
    dialog->Destroy();
}

TEST_F(HelpDialogTest, TakesItsSizeFromTheDisplayAndScrollsOnlyVertically) {
    TestFrame parent;
    parent.show();
    auto* dialog = new HelpDialog(wxGetTopLevelParent(parent.panel()));
    const wxRect client = wxDisplay(0u).GetClientArea();
    const DialogSize expected = help_dialog_size(DialogSize{client.width, client.height});
    EXPECT_EQ(dialog->GetSize(), wxSize(expected.width, expected.height));
    EXPECT_EQ(dialog->GetMinSize(), wxSize(500, 400));

    wxScrolledWindow* scroll = nullptr;
    for (wxWindow* child : dialog->GetChildren()) {
        scroll = scroll != nullptr ? scroll : dynamic_cast<wxScrolledWindow*>(child);
    }
    ASSERT_NE(scroll, nullptr);
    int x_step = -1;
    int y_step = -1;
    scroll->GetScrollPixelsPerUnit(&x_step, &y_step);
    EXPECT_EQ(x_step, 0);
    EXPECT_EQ(y_step, 14);

    // At the default size the page fits the width: nothing is cut off at
    // the right, and the texts are taller than the window, so it scrolls.
    dialog->Show();
    pump_events_until([&] { return dialog->IsShownOnScreen(); });
    pump_events_for(50ms);
    EXPECT_LE(scroll->GetVirtualSize().x, scroll->GetClientSize().x);
    EXPECT_GE(scroll->GetVirtualSize().y, scroll->GetClientSize().y);
    wxWeakRef<HelpDialog> shown = dialog;
    dialog->_end_dialog();  // not modal: destroyed
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(shown);
}

TEST_F(HelpDialogTest, EveryTextIsWholeFromTheMinimumSizeUp) {
    auto* dialog = new HelpDialog(nullptr);
    dialog->Show();
    pump_events_until([&] { return dialog->IsShownOnScreen(); });
    for (const wxSize size : {dialog->GetMinSize(), wxSize(520, 480), dialog->GetSize()}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        dialog->SetSize(size);
        pump_events_for(50ms);
        expect_whole_texts(dialog);
    }
    dialog->Destroy();
}

TEST_F(HelpDialogTest, EveryClosePathEndsTheModalLoopWithClose) {
    for (CloseBy how : {CloseBy::CloseButton, CloseBy::Escape, CloseBy::Enter, CloseBy::CloseBox}) {
        auto* dialog = new HelpDialog(nullptr);
        EXPECT_EQ(dialog->GetDefaultItem(), dialog->FindWindow(wxID_CLOSE));
        int result = 0;
        while_modal([&] { result = dialog->ShowModal(); },
                    [&](wxDialog& shown) { close_dialog(shown, how); });
        EXPECT_EQ(result, wxID_CLOSE) << name_of(how);
        dialog->Destroy();
        wxTheApp->ProcessIdle();
    }
}

}  // namespace
}  // namespace velmora
