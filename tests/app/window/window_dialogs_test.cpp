// The main window's secondary windows: Help and About from their footer
// buttons, their error reports, and the one debug log window.
#include <wx/app.h>
#include <wx/weakref.h>

#include <stdexcept>

#include "app/window/window_fixture.h"
#include "dialogs/about_box.h"
#include "dialogs/help_dialog.h"
#include "dialogs/log_window.h"
#include "dialogs/modal_test_support.h"

namespace velmora::testing {
namespace {

// The window is really on screen before each test, and the log mark is set last so that
// count_new() ignores what start-up logged.
class DialogsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        finish_startup();
        frame->Show();
        ASSERT_TRUE(pump_events_until([&] { return frame->IsShownOnScreen(); }));
        mark_log();
    }

    // ProcessEvent runs the handler before it returns. When the handler opens a modal dialog,
    // press() comes back only after that dialog has ended, which is why the tests call it inside
    // while_modal.
    static void press(wxButton* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    // Top-level windows of the program other than the main window.
    std::size_t other_windows() const {
        // wxWidgets deletes a destroyed top-level window at idle time. Without this pass a dialog
        // that is already finished could still be counted.
        wxTheApp->ProcessIdle();
        std::size_t count = 0;
        for (wxWindow* window : wxTopLevelWindows) {
            count += window != frame.get() ? 1 : 0;
        }
        return count;
    }
};

TEST_F(DialogsTest, HelpAndAboutOpenFromTheirButtonsAndLeaveNothingBehind) {
    struct Case {
        // A pointer to member lets the table name a button without a window; it is applied to the
        // test's own frame in the loop.
        wxButton* VelmoraFrame::*button;
        std::string title;
        bool (*is_right_kind)(wxDialog&);
    };
    const Case cases[] = {
        {&VelmoraFrame::help_button, "Help",
         [](wxDialog& d) { return dynamic_cast<HelpDialog*>(&d) != nullptr; }},
        {&VelmoraFrame::about_button, "About Velmora",
         [](wxDialog& d) { return dynamic_cast<AboutDialog*>(&d) != nullptr; }},
    };
    for (const Case& c : cases) {
        // Two dialogs closed in three ways give six runs on the same window, so anything left over
        // from one run shows up in the next count.
        for (CloseBy how : {CloseBy::CloseButton, CloseBy::Escape, CloseBy::CloseBox}) {
            while_modal([&] { press(frame.get()->*c.button); },
                        [&](wxDialog& dialog) {
                            EXPECT_EQ(dialog.GetTitle(), c.title);
                            EXPECT_TRUE(c.is_right_kind(dialog));
                            EXPECT_EQ(dialog.GetParent(), frame.get());
                            close_dialog(dialog, how);
                        });
            EXPECT_EQ(other_windows(), 0u) << c.title << " by " << name_of(how);
        }
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log.count("Help dialog failed"), 0u);
}

// A signal to quit while Help or About is open destroyed the window, and the
// dialog with it, under the running modal loop: the program crashed on the way out.
class ClosingDuringADialog : public DialogsTest,
                             public ::testing::WithParamInterface<void (VelmoraFrame::*)()> {};

TEST_P(ClosingDuringADialog, EndsTheDialogFirstThenTheWindowGoes) {
    bool closed = false;
    while_modal([&] { (frame.get()->*GetParam())(); },
                [&](wxDialog&) {
                    // The callback closes only the main window, never the dialog. while_modal can
                    // return only if closing the frame also ends the modal loop.
                    frame->Close();
                    closed = true;
                });
    // The flag is set inside the callback, so a dialog that never opened fails here and is not
    // mistaken for a window that refused to close.
    ASSERT_TRUE(closed);
    EXPECT_TRUE(window_gone()) << "the window stayed";
}

// The parameters are the opening methods themselves, so these runs do not depend on the footer
// buttons.
INSTANTIATE_TEST_SUITE_P(HelpAndAbout, ClosingDuringADialog,
                         ::testing::Values(&VelmoraFrame::open_help_window,
                                           &VelmoraFrame::open_about_window));

TEST_F(DialogsTest, TheAboutBoxShowsTheMainWindowsVersion) {
    while_modal([&] { frame->open_about_window(); },
                [&](wxDialog& dialog) {
                    auto* about = dynamic_cast<AboutDialog*>(&dialog);
                    ASSERT_NE(about, nullptr);
                    EXPECT_EQ(about->app_version, frame->APP_VERSION);
                    close_dialog(dialog, CloseBy::CloseButton);
                });
}

TEST_F(DialogsTest, ADialogThatFailsToBuildGivesOneErrorEntryAndOneErrorBox) {
    for (const ModalDialogTexts& texts : {HELP_LAUNCH_TEXTS, ABOUT_LAUNCH_TEXTS}) {
        boxes.clear();
        mark_log();
        // run_modal_dialog receives a function that builds the dialog, so the exception is thrown
        // inside it, where it can be reported. The return type is written out because a body that
        // only throws would be deduced as void.
        frame->run_modal_dialog([]() -> wxDialog* { throw std::runtime_error("no fonts left"); },
                                texts);
        ASSERT_EQ(log.count(texts.log_text), 1u);
        const auto entry = log.matching(texts.log_text).front();
        EXPECT_EQ(entry.level, "ERROR");
        EXPECT_TRUE(entry.has_failure()) << entry.text;
        ASSERT_EQ(boxes.size(), 1u);
        // The box text is the fixed introduction followed directly by the exception's message.
        EXPECT_EQ(boxes[0].text, std::string(texts.box_text) + "no fonts left");
        EXPECT_EQ(boxes[0].title, texts.box_title);
        EXPECT_EQ(boxes[0].style, wxOK | wxICON_ERROR);
        EXPECT_EQ(other_windows(), 0u);
    }
    // The loop compares against the constants themselves and would accept any wording, so two of
    // the texts are pinned here literally.
    EXPECT_EQ(std::string(HELP_LAUNCH_TEXTS.box_text), "Could not open Help.\n\n");
    EXPECT_EQ(std::string(ABOUT_LAUNCH_TEXTS.box_title), "About Error");
}

TEST_F(DialogsTest, TheLogWindowIsRaisedWhileOpenAndBuiltAnewAfterItClosed) {
    frame->open_log_window();
    // A weak reference turns null when the window is deleted, so the test can watch the window go
    // without keeping it alive.
    wxWeakRef<LogWindow> first = frame->_log_window.get();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsShown());
    EXPECT_EQ(first->GetParent(), frame.get());
    // The second call must reuse the open window: same pointer, still one log entry and one extra
    // top-level window.
    frame->open_log_window();
    EXPECT_EQ(frame->_log_window.get(), first.get());
    EXPECT_EQ(count_new("Debug log window opened"), 1u);
    EXPECT_EQ(other_windows(), 1u);

    first->Close();
    // Closing clears the frame's reference at once, while the window object itself goes later,
    // when events are pumped.
    EXPECT_FALSE(frame->_log_window);
    ASSERT_TRUE(pump_events_until([&] { return !first; }));
    frame->open_log_window();
    ASSERT_TRUE(frame->_log_window);
    EXPECT_EQ(count_new("Debug log window opened"), 2u);
    EXPECT_EQ(other_windows(), 1u);

    // A window destroyed without its close event is not raised again.
    wxWeakRef<LogWindow> second = frame->_log_window.get();
    // Destroy() sends no close event, so the clearing seen after Close() above cannot be relied on
    // here.
    second->Destroy();
    frame->open_log_window();
    EXPECT_NE(frame->_log_window.get(), second.get());
    EXPECT_EQ(count_new("Debug log window opened"), 3u);
}

TEST_F(DialogsTest, TheHiddenWordOpensTheLogWindowWhichGoesWithTheMainWindow) {
    for (int key : {'K', 'V', 'R', 'T'}) {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = key;
        event.SetControlDown(true);
        event.SetShiftDown(true);
        // The presses go straight to the hook, so keyboard focus plays no part. The window is
        // there as soon as the fourth press returns.
        frame->on_char_hook(event);
    }
    wxWeakRef<LogWindow> window = frame->_log_window.get();
    ASSERT_TRUE(window);
    EXPECT_EQ(count_new("Debug log window opened"), 1u);
    // The log window is a child of the frame and is deleted with it, once the idle pass carries
    // out the frame's own deletion.
    frame->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(window);
}

}  // namespace
}  // namespace velmora::testing
