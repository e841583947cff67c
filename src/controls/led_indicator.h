// A small round lamp: a custom-painted panel showing one anti-aliased disc in
// the colour its owner sets. The main window uses one as its input-signal lamp.
#pragma once

#include <wx/colour.h>
#include <wx/panel.h>

#include "controls/signal_colours.h"

namespace velmora {

class LedIndicator : public wxPanel {
  public:
    // `size` is also the lamp's minimum size, so a sizer never shrinks it.
    explicit LedIndicator(wxWindow* parent, const wxSize& size = wxSize(30, 30),
                          const wxString& initial_color = SIGNAL_RED);

    // Takes a colour text such as SIGNAL_GREEN, in either letter case. The
    // same colour again repaints nothing; the meter timer calls this 20 times
    // a second. A text that names no colour leaves the lamp as it is.
    void set_color(const wxString& color);

  private:
    void on_paint(wxPaintEvent& event);

    wxColour color;
};

}  // namespace velmora
