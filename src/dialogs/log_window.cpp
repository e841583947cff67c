#include "dialogs/log_window.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "dialogs/dialog_look.h"

namespace velmora {

namespace {

// An entry as the view shows it. Text that is not UTF-8 (a library's message
// in a legacy encoding) is shown byte for byte instead of vanishing.
wxString view_text(const std::string& entry) {
    wxString text = wxString::FromUTF8(entry);
    if (text.empty() && !entry.empty()) {
        text = wxString(entry.data(), wxConvISO8859_1, entry.size());
    }
    return text;
}

}  // namespace

LogWindow::LogWindow(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "Debug Log", wxDefaultPosition, wxSize(720, 420),
              wxDEFAULT_FRAME_STYLE),
      _handler(get_ring_handler()),
      feed_(std::make_shared<LogFeed>(MAX_LOG_LINES)),
      poster_(std::make_shared<GuiPoster>(this)),
      view_bound_(MAX_LOG_LINES) {
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    text = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxHSCROLL | wxTE_DONTWRAP);
    text->SetFont(_font(9, wxFONTWEIGHT_NORMAL, wxFONTFAMILY_TELETYPE));
    sizer->Add(text, 1, wxEXPAND | wxALL, _MARGIN);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* clear_button = new wxButton(panel, wxID_ANY, "Clear");
    auto* copy_button = new wxButton(panel, wxID_ANY, "Copy All");
    auto* close_button = new wxButton(panel, wxID_ANY, "Close");
    buttons->Add(clear_button, 0);
    buttons->Add(copy_button, 0, wxLEFT, 8);
    buttons->AddStretchSpacer(1);
    buttons->Add(close_button, 0);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, _MARGIN);
    panel->SetSizer(sizer);

    clear_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { _on_clear(); });
    copy_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { _on_copy(); });
    close_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    Bind(wxEVT_CLOSE_WINDOW, &LogWindow::_on_close, this);

    if (_handler) {
        const std::vector<std::string> history = _handler->get_history();
        if (!history.empty()) {
            // One assignment of the whole history, not one append per entry.
            wxString all;
            for (const std::string& entry : history) {
                const wxString line = view_text(entry) + "\n";
                view_bound_.add(static_cast<long>(line.length()));
                all += line;
            }
            text->SetValue(all);
            text->ShowPosition(text->GetLastPosition());
        }
        _handler->add_listener(listener());
        listening_ = true;
    }
    CenterOnParent();
}

LogWindow::~LogWindow() {
    stop_listening();
    poster_->detach();
}

LogListener LogWindow::listener() {
    // The listener runs on the logging thread and holds only what it shares
    // with the window; the window itself is reached on the GUI thread alone,
    // through a poster that is cut off when the window goes.
    return LogListener{this, "_on_log_line",
                       [feed = feed_, poster = poster_, window = this](const std::string& line) {
                           if (feed->push(line)) {
                               poster->post([window] { window->append_pending(); });
                           }
                       }};
}

void LogWindow::stop_listening() {
    if (listening_) {
        _handler->remove_listener(listener());
        listening_ = false;
    }
}

void LogWindow::append_pending() {
    append_entries(feed_->take());
}

void LogWindow::_append_line(const std::string& line) {
    append_entries({line});
}

void LogWindow::append_entries(const std::vector<std::string>& entries) {
    if (IsBeingDeleted() || entries.empty()) {
        return;
    }
    wxString batch;
    long cut = 0;
    for (const std::string& entry : entries) {
        const wxString line = view_text(entry) + "\n";
        cut += view_bound_.add(static_cast<long>(line.length()));
        batch += line;
    }
    text->AppendText(batch);
    if (cut > 0) {
        text->Remove(0, cut);
    }
}

void LogWindow::_on_clear() {
    text->Clear();
    view_bound_.clear();
    // Entries queued before the click belong to the history being cleared.
    feed_->take();
    if (_handler) {
        _handler->clear();
    }
}

void LogWindow::_on_copy() {
    if (!wxTheClipboard->Open()) {
        return;
    }
    wxTheClipboard->SetData(new wxTextDataObject(text->GetValue()));
    wxTheClipboard->Close();
}

void LogWindow::_on_close(wxCloseEvent& event) {
    stop_listening();
    if (auto* host = dynamic_cast<LogWindowHost*>(GetParent())) {
        host->_forget_log_window(this);
    }
    event.Skip();
}

}  // namespace velmora
