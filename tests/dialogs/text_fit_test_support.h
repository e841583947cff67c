// Whether the texts of a scrolled dialog page are whole, measured as the screen
// draws them: no line runs past the width the page shows and no line is cut
// off at the bottom of its text.
#pragma once

#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>

#include <functional>

#include "dialogs/dialog_look.h"

namespace velmora::testing {

inline void for_each_window(wxWindow* window, const std::function<void(wxWindow*)>& visit) {
    for (wxWindow* child : window->GetChildren()) {
        visit(child);
        for_each_window(child, visit);
    }
}

inline void expect_whole_texts(wxDialog* dialog) {
    wxScrolledWindow* scroll = nullptr;
    for (wxWindow* child : dialog->GetChildren()) {
        scroll = scroll != nullptr ? scroll : dynamic_cast<wxScrolledWindow*>(child);
    }
    ASSERT_NE(scroll, nullptr);
    const int visible = scroll->GetClientSize().x - 2 * _MARGIN;
    for_each_window(scroll, [&](wxWindow* window) {
        auto* text = dynamic_cast<wxStaticText*>(window);
        if (text == nullptr || !text->IsShown() || text->GetLabel().empty()) {
            return;
        }
        for (const wxString& line : wxSplit(text->GetLabel(), '\n')) {
            EXPECT_LE(text->GetPosition().x + text->GetTextExtent(line).x, visible) << line;
        }
        wxClientDC dc(text);
        dc.SetFont(text->GetFont());
        const wxSize needed = dc.GetMultiLineTextExtent(text->GetLabel());
        EXPECT_GE(text->GetSize().y, needed.y) << "last lines cut: " << text->GetLabel();
    });
}

}  // namespace velmora::testing
