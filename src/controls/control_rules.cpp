#include "controls/control_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace velmora {

namespace {

constexpr double LED_MARGIN_PX = 2.0;

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

DiscGeometry led_disc_geometry(int width, int height) {
    const double w = width;
    const double h = height;
    return {w / 2.0, h / 2.0, std::min(w, h) / 2.0 - LED_MARGIN_PX};
}

bool same_colour_text(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

double animation_progress(double elapsed_seconds, double duration_seconds) {
    if (!(duration_seconds > 0.0)) {
        return 1.0;
    }
    return std::clamp(elapsed_seconds / duration_seconds, 0.0, 1.0);
}

int progress_percent(double progress) {
    return static_cast<int>(std::trunc(progress * 100.0));
}

std::string delay_subtitle(double seconds) {
    // to_chars never consults the locale, unlike printf and the streams, so a
    // German desktop still reads "7.50s Delay" and not "7,50s Delay".
    // Room for the longest fixed-point double, so only a non-number can fail.
    std::array<char, 400> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), seconds,
                                            std::chars_format::fixed, 2);
    std::string text(digits.data(), error == std::errc{} ? end : digits.data());
    return text + "s Delay";
}

}  // namespace velmora
