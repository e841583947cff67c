#include "dialogs/text_wrapper.h"

#include <algorithm>

#include "dialogs/dialog_sizing.h"

namespace velmora {

TextWrapper::TextWrapper(wxWindow* body, int margin)
    : body_(body), scroll_(body->GetParent()), margin_(margin) {
    scroll_->Bind(wxEVT_SIZE, &TextWrapper::on_size, this);
}

TextWrapper::~TextWrapper() {
    // The dialog that owns the wrapper destroys its windows after it.
    scroll_->Unbind(wxEVT_SIZE, &TextWrapper::on_size, this);
}

void TextWrapper::set(wxStaticText* text, const wxString& label, int width) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [text](const Entry& entry) { return entry.text == text; });
    if (found == entries_.end()) {
        found = entries_.insert(entries_.end(), Entry{text, label, width});
    } else {
        found->label = label;
        found->width = width;
    }
    wrap(*found);
}

void TextWrapper::wrap(const Entry& entry) {
    // A text that starts further right (beside a button) has that much less room.
    const int room = room_ > 0 ? room_ - entry.text->GetPosition().x : 0;
    entry.text->SetLabel(entry.label);
    entry.text->Wrap(text_wrap_width(entry.width, room));
}

void TextWrapper::wrap_all() {
    for (const Entry& entry : entries_) {
        wrap(entry);
    }
}

void TextWrapper::on_size(wxSizeEvent& event) {
    event.Skip();
    const int room = scroll_->GetClientSize().x - 2 * margin_;
    if (room == room_) {
        return;
    }
    room_ = room;
    // Laid out first so that a text beside a button knows where it starts, and
    // again for the heights of the new wraps.
    scroll_->Layout();
    wrap_all();
    body_->InvalidateBestSize();
    scroll_->Layout();
    scroll_->FitInside();
}

}  // namespace velmora
