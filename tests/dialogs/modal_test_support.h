// Driving a modal dialog from a test: the test starts what runs the modal
// loop, and once the dialog is on screen an action of the test closes it (a
// click, a key, a close request) from inside that loop.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>

#include "controls/wx_test_app.h"

namespace velmora::testing {

// The modal dialog now on screen, or null.
inline wxDialog* shown_modal_dialog() {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal() && dialog->IsShownOnScreen() &&
            !dialog->IsBeingDeleted()) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs `run_modal`; as soon as its dialog shows, `act` runs on it inside the
// modal loop. A dialog that is still open 10 s later is ended with
// wxID_ABORT and the test fails, so a close path that does not work cannot
// hang the suite.
inline void while_modal(const std::function<void()>& run_modal,
                        const std::function<void(wxDialog&)>& act) {
    bool acted = false;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxDialog* dialog = shown_modal_dialog();
        if (dialog == nullptr || acted) {
            return;
        }
        acted = true;
        poll.Stop();
        act(*dialog);
    });
    wxTimer give_up;
    give_up.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (wxDialog* dialog = shown_modal_dialog()) {
            ADD_FAILURE() << "the dialog \"" << dialog->GetTitle() << "\" did not close";
            dialog->EndModal(wxID_ABORT);
        }
    });
    poll.Start(20);
    give_up.StartOnce(10000);
    run_modal();
    poll.Stop();
    give_up.Stop();
    EXPECT_TRUE(acted) << "no modal dialog was shown";
}

// Gives the dialog the keyboard focus, then types `key` through the X server.
inline void type_key_into(wxDialog& dialog, int key) {
    dialog.Raise();
    dialog.SetFocus();
    pump_events_until([&] {
        const wxWindow* focus = wxWindow::FindFocus();
        return focus != nullptr && wxGetTopLevelParent(const_cast<wxWindow*>(focus)) == &dialog;
    });
    wxUIActionSimulator().Char(key);
}

// The ways a user closes a modal dialog, each to be tried on a fresh one.
enum class CloseBy { CloseButton, Escape, Enter, CloseBox };

inline const char* name_of(CloseBy how) {
    switch (how) {
        case CloseBy::CloseButton:
            return "Close button";
        case CloseBy::Escape:
            return "Esc";
        case CloseBy::Enter:
            return "Enter";
        case CloseBy::CloseBox:
            return "close box";
    }
    return "?";
}

inline void close_dialog(wxDialog& dialog, CloseBy how) {
    switch (how) {
        case CloseBy::CloseButton: {
            auto* button = dialog.FindWindow(wxID_CLOSE);
            ASSERT_NE(button, nullptr);
            wxCommandEvent click(wxEVT_BUTTON, wxID_CLOSE);
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
            break;
        }
        case CloseBy::Escape:
            type_key_into(dialog, WXK_ESCAPE);
            break;
        case CloseBy::Enter:
            type_key_into(dialog, WXK_RETURN);
            break;
        case CloseBy::CloseBox:
            // What the window manager's close box and Alt+F4 send.
            dialog.Close();
            break;
    }
}

}  // namespace velmora::testing
