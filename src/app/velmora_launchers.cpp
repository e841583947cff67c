// The secondary windows that the main window opens: the settings, help and
// about dialogs from the footer buttons, the debug log window from the key
// hook's hidden word.
#include <wx/app.h>

#include <memory>

#include "app/frame_settings_host.h"
#include "app/velmora.h"
#include "dialogs/about_box.h"
#include "dialogs/help_dialog.h"
#include "dialogs/settings_dialog.h"
#include "support/app_logging.h"

namespace velmora {

namespace {

// A modal dialog is destroyed on every way out of its launcher.
struct DestroyDialog {
    void operator()(wxDialog* dialog) const { dialog->Destroy(); }
};

}  // namespace

SettingsHost& VelmoraFrame::settings_host() {
    if (!settings_host_) {
        settings_host_ = std::make_unique<FrameSettingsHost>(*this);
    }
    return *settings_host_;
}

void VelmoraFrame::open_settings_window() {
    // Opening the settings is the operator's next action: a held Audit Trail
    // failure has been seen.
    release_status_hold();
    modal_running_ = true;
    try {
        auto* dialog = new SettingsDialog(this, settings_host());
        // Destroyed on every way out, also when the modal run throws; the
        // monitor that posts to it is stopped first.
        auto destroy = [this](SettingsDialog* d) {
            stop_signal_monitor();
            d->Destroy();
        };
        std::unique_ptr<SettingsDialog, decltype(destroy)> owner(dialog, destroy);
        settings_dialog_ = dialog;
        modal_dialog_ = dialog;
        dialog->ShowModal();
    } catch (const std::exception& e) {
        app_log().exception("Settings dialog failed to open");
        show_message_box(std::string("Could not open Settings.\n\n") + e.what(), "Settings Error",
                         wxOK | wxICON_ERROR);
    }
    modal_running_ = false;
    if (close_after_modal_) {
        Close(true);
    }
}

void VelmoraFrame::open_help_window() {
    run_modal_dialog([this] { return new HelpDialog(this); }, HELP_LAUNCH_TEXTS);
}

void VelmoraFrame::open_about_window() {
    run_modal_dialog([this] { return new AboutDialog(this, APP_VERSION); }, ABOUT_LAUNCH_TEXTS);
}

void VelmoraFrame::run_modal_dialog(const std::function<wxDialog*()>& build,
                                    const ModalDialogTexts& texts) {
    modal_running_ = true;
    try {
        const std::unique_ptr<wxDialog, DestroyDialog> dialog(build());
        modal_dialog_ = dialog.get();
        dialog->ShowModal();
    } catch (const std::exception& failure) {
        app_log().exception(texts.log_text);
        show_message_box(texts.box_text + std::string(failure.what()), texts.box_title,
                         wxOK | wxICON_ERROR);
    } catch (...) {
        app_log().exception(texts.log_text);
        show_message_box(texts.box_text + std::string("unknown failure"), texts.box_title,
                         wxOK | wxICON_ERROR);
    }
    modal_running_ = false;
    if (close_after_modal_) {
        Close(true);
    }
}

void VelmoraFrame::open_log_window() {
    // A window destroyed without its close event is only scheduled for
    // deletion until the next idle time: it must not be shown again.
    if (_log_window && !wxTheApp->IsScheduledForDestruction(_log_window.get())) {
        _log_window->Raise();
        _log_window->Show();
        return;
    }
    auto* window = new LogWindow(this);
    _log_window = window;
    window->Show();
    app_log().info("Debug log window opened");
}

void VelmoraFrame::_forget_log_window(const LogWindow* window) {
    if (_log_window.get() == window) {
        _log_window = nullptr;
    }
}

}  // namespace velmora
