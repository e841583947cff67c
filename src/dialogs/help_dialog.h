// The operating guide: a resizable modal dialog with a vertically scrolling
// page of fixed texts, above a footer with a Close button.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <memory>

#include "dialogs/text_wrapper.h"

namespace velmora {

class HelpDialog : public wxDialog {
  public:
    // Builds the hidden dialog, sized to the display that shows `parent` (may
    // be null) and centred on it; the caller runs it with ShowModal.
    explicit HelpDialog(wxWindow* parent);

    // Close button, Esc, Enter and the close box: ends the modal loop with
    // wxID_CLOSE, or destroys a dialog that is shown without one.
    void _end_dialog();

    // The wrap width of the page's texts, in px.
    static constexpr int WRAP_WIDTH = 480;

  private:
    // Fills `body` with the intro and the sections; returns their sizer.
    wxSizer* _build_body(wxPanel* body);
    void size_to_display(wxWindow* parent);

    // The page's texts, kept whole at any width of the dialog.
    std::unique_ptr<TextWrapper> wrapped_texts_;
};

}  // namespace velmora
