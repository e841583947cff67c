// Wrapped texts of a scrolled dialog page that stay whole at any width of the
// dialog. A text wrapped once at a fixed width is cut off at the right, and
// its last lines at the bottom, when the dialog is narrower than that width;
// here each text is wrapped at its own width or at the room the page shows
// beside it, whichever is less, and again whenever that room changes.
#pragma once

#include <wx/scrolwin.h>
#include <wx/stattext.h>

#include <vector>

namespace velmora {

class TextWrapper {
  public:
    // `body` is the page inside a scrolled window, `margin` px from each of its sides.
    TextWrapper(wxWindow* body, int margin);
    ~TextWrapper();
    TextWrapper(const TextWrapper&) = delete;
    TextWrapper& operator=(const TextWrapper&) = delete;

    // Shows `label` in `text`, wrapped at `width` px or less. The text stays
    // this wrapper's: a later call gives it a new label.
    void set(wxStaticText* text, const wxString& label, int width);

  private:
    struct Entry {
        wxStaticText* text;
        wxString label;  // as given, without the line breaks of the wrap
        int width;
    };

    void on_size(wxSizeEvent& event);
    void wrap(const Entry& entry);
    void wrap_all();

    wxWindow* body_;
    wxWindow* scroll_;
    int margin_;
    int room_ = 0;  // the page's visible width the texts were last wrapped for
    std::vector<Entry> entries_;
};

}  // namespace velmora
