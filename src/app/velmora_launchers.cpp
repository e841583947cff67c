// The secondary windows that the main window opens: the help and about
// dialogs from the footer buttons and the debug log window from the key hook's
// hidden word. The settings dialog and its device signal monitor are not part
// of this build yet: until they are, these do nothing.
#include <wx/app.h>

#include <memory>

#include "app/velmora.h"
#include "dialogs/about_box.h"
#include "dialogs/help_dialog.h"
#include "support/app_logging.h"

namespace velmora {

namespace {

// A modal dialog is destroyed on every way out of its launcher.
struct DestroyDialog {
    void operator()(wxDialog* dialog) const { dialog->Destroy(); }
};

}  // namespace

void VelmoraFrame::open_settings_window() {
    // Opening the settings is the operator's next action: a held Audit Trail
    // failure has been seen.
    release_status_hold();
}
void VelmoraFrame::stop_signal_monitor() {}

void VelmoraFrame::open_help_window() {
    run_modal_dialog([this] { return new HelpDialog(this); }, HELP_LAUNCH_TEXTS);
}

void VelmoraFrame::open_about_window() {
    run_modal_dialog([this] { return new AboutDialog(this, APP_VERSION); }, ABOUT_LAUNCH_TEXTS);
}

void VelmoraFrame::run_modal_dialog(const std::function<wxDialog*()>& build,
                                    const ModalDialogTexts& texts) {
    try {
        const std::unique_ptr<wxDialog, DestroyDialog> dialog(build());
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
