// The event that the device signal monitor posts to the open settings dialog
// after every tick: no payload, the dialog reads the device lists and signal
// states from the main window when it arrives.
#pragma once

#include <wx/event.h>

namespace velmora {

class UpdateDevicesEvent;

// The binding a window uses to receive the event:
//   Bind(EVT_UPDATE_DEVICES, &Dialog::_refresh_device_menus, this);
wxDECLARE_EVENT(EVT_UPDATE_DEVICES, UpdateDevicesEvent);

// The event type's number, fresh from the toolkit once per run; poster and
// receiver both use it.
extern const wxEventType EVT_UPDATE_DEVICES_ID;

class UpdateDevicesEvent : public wxCommandEvent {
  public:
    UpdateDevicesEvent() : wxCommandEvent(EVT_UPDATE_DEVICES, 0) {}

    // Posting queues a copy; the copy is the same kind of event.
    wxEvent* Clone() const override { return new UpdateDevicesEvent(*this); }
};

}  // namespace velmora
