// The secondary windows that the main window opens: the settings, help and
// about dialogs from the footer buttons, the debug log window from the key
// hook's hidden word.
#include <memory>

#include "app/frame_settings_host.h"
#include "app/velmora.h"
#include "dialogs/settings_dialog.h"
#include "support/app_logging.h"

namespace velmora {

SettingsHost& VelmoraFrame::settings_host() {
    if (!settings_host_) {
        settings_host_ = std::make_unique<FrameSettingsHost>(*this);
    }
    return *settings_host_;
}

void VelmoraFrame::open_settings_window() {
    try {
        auto* dialog = new SettingsDialog(this, settings_host());
        // Destroyed on every way out, also when the modal run throws; the
        // monitor that posts to it is stopped first.
        auto destroy = [this](SettingsDialog* d) {
            stop_signal_monitor();
            d->Destroy();
        };
        std::unique_ptr<SettingsDialog, decltype(destroy)> owner(dialog, destroy);
        dialog->ShowModal();
    } catch (const std::exception& e) {
        app_log().exception("Settings dialog failed to open");
        show_message_box(std::string("Could not open Settings.\n\n") + e.what(), "Settings Error",
                         wxOK | wxICON_ERROR);
    }
}

void VelmoraFrame::open_help_window() {}
void VelmoraFrame::open_about_window() {}
void VelmoraFrame::open_log_window() {}

}  // namespace velmora
