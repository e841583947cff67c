// The colours that the custom controls share with the main window, as HTML hex
// texts ("#" and six hexadecimal digits). They stay texts so the main window can
// hand them to LedIndicator::set_color as they are; a control turns one into a
// wxColour only where it draws.
#pragma once

namespace velmora {

// The input lamp while the input carries signal.
inline constexpr char SIGNAL_GREEN[] = "#198754";
// The input lamp without signal, and every lamp's first colour.
inline constexpr char SIGNAL_RED[] = "#dc3545";
// The armed DUMP button.
inline constexpr char BRIGHT_RED[] = "#FF1111";
// The START DELAY button's idle and IN DELAY faces. Same text as SIGNAL_GREEN
// but a different meaning, so the two can part without touching each other.
inline constexpr char READY_GREEN[] = "#198754";

}  // namespace velmora
