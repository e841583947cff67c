// The device signal monitor as the main window runs it: the settings dialog
// starts it in device mode and stops it otherwise and when it closes.
#include "app/velmora.h"
#include "dialogs/update_devices_event.h"

namespace velmora {

void VelmoraFrame::start_signal_monitor(wxEvtHandler* dialog_window) {
    // The dialog is posted to only while the monitor holds this function, and
    // the dialog stops the monitor before it goes.
    session_->start_signal_monitor(
        [dialog_window] { wxQueueEvent(dialog_window, new UpdateDevicesEvent()); });
}

void VelmoraFrame::stop_signal_monitor() {
    session_->stop_signal_monitor();
}

}  // namespace velmora
