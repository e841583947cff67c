// The wall clock in seconds since the epoch, with fractions: the time base of
// the input lamp's hold and of the pauses in the hidden typed word.
#pragma once

#include <chrono>

namespace velmora {

inline double wall_clock_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace velmora
