/*
 * Gives the dialogs a common look and common behaviour: text and link factories, a scrolled body
 * above a fixed footer, display measuring and closing. _add_doc_section puts a section together
 * from the smaller factories. A press on a link goes through open_address to one shared opener,
 * which starts as the desktop launcher and which ScopedAddressOpener replaces for its own
 * lifetime.
 */
#include "dialogs/dialog_look.h"

#include <wx/cursor.h>
#include <wx/display.h>
#include <wx/log.h>
#include <wx/scrolwin.h>
#include <wx/statline.h>
#include <wx/utils.h>

#include <utility>

namespace velmora {

namespace {

void launch_with_desktop(const std::string& url) {
    // Nothing is shown or logged when no program takes the address: the
    // toolkit would otherwise pop up its own error box.
    wxLogNull quiet;
    wxLaunchDefaultBrowser(wxString::FromUTF8(url));
}

// GUI thread only, like every link label.
std::function<void(const std::string&)>& address_opener() {
    // Built on first use and returned by reference, so ScopedAddressOpener can swap it in place.
    static std::function<void(const std::string&)> opener = launch_with_desktop;
    return opener;
}

}  // namespace

wxFont _font(int point_size, wxFontWeight weight, wxFontFamily family) {
    return wxFont(point_size, family, wxFONTSTYLE_NORMAL, weight, false);
}

void _set_muted(wxWindow* ctrl) {
    ctrl->SetForegroundColour(_MUTED);
}

// The press handler keeps its own copy of url, since the caller's string may be gone by then. The
// opener is looked up at the press, so a swap also reaches links made earlier.
wxStaticText* _make_link(wxWindow* parent, const wxString& label, const std::string& url) {
    auto* link = new wxStaticText(parent, wxID_ANY, label);
    link->SetForegroundColour(_LINK);
    link->SetCursor(wxCursor(wxCURSOR_HAND));
    // GetFont returns a copy; the underline shows only after SetFont.
    wxFont font = link->GetFont();
    font.SetUnderlined(true);
    link->SetFont(font);
    // Not skipped: the press is the link's alone.
    link->Bind(wxEVT_LEFT_DOWN, [url](wxMouseEvent&) { open_address(url); });
    return link;
}

wxStaticText* _section_heading(wxWindow* parent, const wxString& text) {
    auto* heading = new wxStaticText(parent, wxID_ANY, text);
    heading->SetFont(_font(11, wxFONTWEIGHT_BOLD));
    // Sized from the bold font's own extent: the toolkit's size of a heading
    // that is hidden when its font changes was measured to stay the old
    // font's, a pixel short, once the heading was shown.
    heading->SetMinSize(heading->GetTextExtent(text));
    return heading;
}

wxStaticText* _body_text(wxWindow* parent, const wxString& text, int wrap_w) {
    auto* body = new wxStaticText(parent, wxID_ANY, text);
    // Breaks the lines once for this width; a later resize does not wrap them again.
    body->Wrap(wrap_w);
    return body;
}

wxStaticText* _add_doc_section(wxWindow* body, wxSizer* sizer, int wrap_w,
                               const wxString& title_text, const wxString& body_text,
                               const std::vector<DocLink>& links, bool rule) {
    sizer->Add(_section_heading(body, title_text), 0, wxTOP, 2);
    sizer->AddSpacer(4);
    wxStaticText* text = _body_text(body, body_text, wrap_w);
    sizer->Add(text, 0, wxEXPAND);
    if (!links.empty()) {
        sizer->AddSpacer(6);
        for (const DocLink& link : links) {
            sizer->Add(_make_link(body, link.label, link.address), 0, wxBOTTOM, 3);
        }
    }
    if (rule) {
        sizer->AddSpacer(12);
        sizer->Add(
            new wxStaticLine(body, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
            wxEXPAND);
        sizer->AddSpacer(12);
    } else {
        sizer->AddSpacer(4);
    }
    return text;
}

void build_scrolled_dialog(
    wxDialog* dialog, int scroll_step, const std::function<wxSizer*(wxPanel* body)>& build_body,
    const std::function<std::vector<wxButton*>(wxPanel* footer)>& make_buttons) {
    auto* scroll =
        new wxScrolledWindow(dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    // The zero horizontal step leaves vertical scrolling only, so the body's texts should be
    // wrapped to fit the width.
    scroll->SetScrollRate(0, scroll_step);
    auto* body = new wxPanel(scroll);
    body->SetSizer(build_body(body));
    auto* scroll_sizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 0 keeps the body at its natural height, which may exceed the window and is then
    // scrolled; wxEXPAND stretches only its width.
    scroll_sizer->Add(body, 0, wxEXPAND | wxALL, _MARGIN);
    scroll->SetSizer(scroll_sizer);

    auto* footer = new wxPanel(dialog);
    auto* footer_sizer = new wxBoxSizer(wxHORIZONTAL);
    footer_sizer->AddStretchSpacer(1);
    bool first = true;
    for (wxButton* button : make_buttons(footer)) {
        // The gap sits left of each button but the first, so three buttons get two 8 px gaps and
        // the last ends flush right.
        footer_sizer->Add(button, 0, first ? 0 : wxLEFT, 8);
        first = false;
    }
    footer->SetSizer(footer_sizer);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Only the scroll area has a proportion, so it absorbs height changes while the footer keeps
    // its own height.
    sizer->Add(scroll, 1, wxEXPAND);
    sizer->Add(
        new wxStaticLine(dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
        wxEXPAND);
    sizer->Add(footer, 0, wxEXPAND | wxALL, _MARGIN);
    dialog->SetSizer(sizer);
}

std::optional<DialogSize> display_client_area(wxWindow* parent) {
    if (wxDisplay::GetCount() == 0) {
        return std::nullopt;
    }
    std::optional<int> found;
    if (parent != nullptr) {
        // Gives wxNOT_FOUND for a parent that lies on no display, while no parent at all leaves
        // the optional empty; display_index_for receives either case.
        found = wxDisplay::GetFromWindow(parent);
    }
    const int index = display_index_for(found);
    // With two displays the valid indexes are 0 and 1, so 2 gives nullopt.
    if (index >= static_cast<int>(wxDisplay::GetCount())) {
        return std::nullopt;
    }
    const wxRect client = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    return DialogSize{client.width, client.height};
}

void end_dialog(wxDialog* dialog) {
    // EndModal is valid only inside a modal loop and leaves the dialog object to ShowModal's
    // caller. Destroy delays the deletion of a top-level window, so a dialog's own event handler
    // may call this.
    if (dialog->IsModal()) {
        dialog->EndModal(wxID_CLOSE);
    } else {
        dialog->Destroy();
    }
}

void open_address(const std::string& url) {
    const auto& opener = address_opener();
    // Calling an empty std::function throws, so an empty opener makes presses do nothing.
    if (opener) {
        opener(url);
    }
}

ScopedAddressOpener::ScopedAddressOpener(std::function<void(const std::string&)> opener)
    : previous_(std::exchange(address_opener(), std::move(opener))) {}

// Scopes must end in reverse order. If A then B are installed and A ends first, B's end puts A's
// opener back and it stays.
ScopedAddressOpener::~ScopedAddressOpener() {
    address_opener() = std::move(previous_);
}

}  // namespace velmora
