#include "controls/led_indicator.h"

#include <memory>

#include <wx/dcclient.h>
#include <wx/graphics.h>

#include "controls/control_rules.h"

namespace velmora {

LedIndicator::LedIndicator(wxWindow* parent, const wxSize& size, const wxString& initial_color)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, size), color(initial_color) {
    SetMinSize(size);
    // The paint handler clears and draws in one go; letting the toolkit erase
    // first would make the lamp flicker on every colour change.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &LedIndicator::on_paint, this);
}

void LedIndicator::set_color(const wxString& text) {
    if (color.IsOk() &&
        same_colour_text(color.GetAsString(wxC2S_HTML_SYNTAX).utf8_string(), text.utf8_string())) {
        return;
    }
    const wxColour requested(text);
    if (!requested.IsOk()) {
        return;
    }
    color = requested;
    Refresh();
}

void LedIndicator::on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();

    // Full size, not client size: the disc is centred on the panel as a whole.
    const wxSize size = GetSize();
    const DiscGeometry disc = led_disc_geometry(size.x, size.y);
    if (!color.IsOk() || disc.radius <= 0.0) {
        return;
    }
    const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc) {
        return;
    }
    wxGraphicsPath path = gc->CreatePath();
    path.AddCircle(disc.centre_x, disc.centre_y, disc.radius);
    // Fill only, no pen: the disc's edge is the anti-aliasing, not an outline.
    gc->SetBrush(wxBrush(color));
    gc->FillPath(path);
}

}  // namespace velmora
