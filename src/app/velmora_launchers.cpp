// The secondary windows that the main window opens: the settings, help and
// about dialogs from the footer buttons, the debug log window from the key
// hook's hidden word, and the settings dialog's device signal monitor. The
// dialogs are not part of this build yet: until they are, these do nothing.
#include "app/velmora.h"

namespace velmora {

void VelmoraFrame::open_settings_window() {
    // Opening the settings is the operator's next action: a held Audit Trail
    // failure has been seen.
    release_status_hold();
}
void VelmoraFrame::open_help_window() {}
void VelmoraFrame::open_about_window() {}
void VelmoraFrame::open_log_window() {}
void VelmoraFrame::stop_signal_monitor() {}

}  // namespace velmora
