// The main window's custom controls and the colours they share with it: the
// input LED, the DUMP button and the START DELAY button. Each control works on
// its own in any window and is used on the GUI thread only.
#pragma once

#include "controls/animated_delay_button.h"
#include "controls/custom_dump_button.h"
#include "controls/led_indicator.h"
#include "controls/signal_colours.h"
