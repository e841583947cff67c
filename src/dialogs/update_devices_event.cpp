/*
 * Defines the event type before copying its number, as initialisation follows this order.
 */
#include "dialogs/update_devices_event.h"

namespace velmora {

wxDEFINE_EVENT(EVT_UPDATE_DEVICES, UpdateDevicesEvent);

const wxEventType EVT_UPDATE_DEVICES_ID = EVT_UPDATE_DEVICES;

}  // namespace velmora
