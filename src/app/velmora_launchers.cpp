// The secondary windows that the main window opens: the settings, help and
// about dialogs from the footer buttons, the debug log window from the key
// hook's hidden word. The dialogs are not part of this build yet: until they
// are, these do nothing.
#include "app/velmora.h"

namespace velmora {

void VelmoraFrame::open_settings_window() {}
void VelmoraFrame::open_help_window() {}
void VelmoraFrame::open_about_window() {}
void VelmoraFrame::open_log_window() {}

}  // namespace velmora
