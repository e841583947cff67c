// The debug log window: the log history when it opens, then every new entry
// from whichever thread logs it, with Clear, Copy All and Close. The main
// window keeps at most one.
#pragma once

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/log_feed.h"
#include "platform/gui_poster.h"
#include "support/app_logging.h"

namespace velmora {

class LogWindow;

// The window that keeps the one log window (the main window): told when that
// window closes, so it builds a new one next time.
class LogWindowHost {
  public:
    virtual void _forget_log_window(const LogWindow* window) = 0;

  protected:
    ~LogWindowHost() = default;
};

class LogWindow : public wxFrame {
  public:
    // Builds the frame, fills it with the history of the installed log
    // handler and starts following the log; the caller shows it.
    explicit LogWindow(wxWindow* parent);
    // Also stops following the log when the window goes without a close event
    // (its parent destroyed at shutdown).
    ~LogWindow() override;

    // GUI thread: appends one entry at the end of the view.
    void _append_line(const std::string& line);
    // Empties the view and the shared history; new entries keep coming.
    void _on_clear();
    // Puts the whole view on the clipboard as plain text; nothing when the
    // clipboard cannot be opened.
    void _on_copy();
    // Stops following the log, tells the host and lets the frame go.
    void _on_close(wxCloseEvent& event);

    // The history handler taken when the window was built; null when none was installed.
    const std::shared_ptr<RingLogHandler> _handler;
    wxTextCtrl* text = nullptr;

  private:
    // The deferred call of a batch: whatever the logging threads queued since the last one.
    void append_pending();
    void append_entries(const std::vector<std::string>& entries);
    LogListener listener();
    void stop_listening();

    std::shared_ptr<LogFeed> feed_;
    std::shared_ptr<GuiPoster> poster_;
    LogViewBound view_bound_;
    bool listening_ = false;
};

}  // namespace velmora
