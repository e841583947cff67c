// The numeric rules of the custom controls, free of any window so they can be
// checked as tables: the LED's disc, colour-text comparison, the START DELAY
// button's progress and its "IN DELAY" subtitle.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

struct DiscGeometry {
    double centre_x = 0.0;
    double centre_y = 0.0;
    double radius = 0.0;
};

// The LED's disc inside a panel of width by height pixels: centred, 2 pixels
// clear of the nearer pair of edges, unrounded. The radius is zero or less when
// a side is shorter than 4 pixels.
DiscGeometry led_disc_geometry(int width, int height);

// True when two colour texts are the same apart from letter case
// ("#DC3545" and "#dc3545").
bool same_colour_text(std::string_view a, std::string_view b);

// Share of the animation that has elapsed, from 0.0 to 1.0. A duration that is
// not greater than zero (or not a number) counts as already over.
double animation_progress(double elapsed_seconds, double duration_seconds);

// Gauge value for a progress share: truncated toward zero, so that only a
// finished animation reads 100.
int progress_percent(double progress);

// The IN DELAY face's subtitle: the delay with two decimals and "s Delay"
// ("7.50s Delay"), with a decimal point whatever the user's locale.
std::string delay_subtitle(double seconds);

}  // namespace velmora
