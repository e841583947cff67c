// The large DUMP button: a raised panel reading "DUMP", with "Not Ready" under
// it while disarmed. A left press anywhere on it runs the owner's command, but
// only while armed; the owner arms and disarms it through Enable.
#pragma once

#include <functional>

#include <wx/panel.h>
#include <wx/stattext.h>

namespace velmora {

class CustomDumpButton : public wxPanel {
  public:
    using Command = std::function<void()>;

    // Starts disarmed. An empty command makes every press do nothing.
    explicit CustomDumpButton(wxWindow* parent, Command command = {});

    // Arms (red, white "DUMP", hand cursor) or disarms (button face, grey
    // "DUMP", "Not Ready", ordinary cursor). Never disables the panel for the
    // toolkit: a disabled window would swallow the presses that must still
    // reach the press handler. Returns whether the armed state changed.
    bool Enable(bool enable = true) override;

    bool is_armed() const { return enabled; }

  private:
    void _on_click(wxMouseEvent& event);

    Command command;
    bool enabled = false;
    wxStaticText* main_label = nullptr;
    wxStaticText* subtitle_label = nullptr;
};

}  // namespace velmora
