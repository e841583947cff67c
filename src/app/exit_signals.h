// SIGTERM, SIGINT and SIGHUP (shutdown, logout, Ctrl+C in the terminal) close
// the program the way its close box does: settings saved, Audit Trail writes
// given their time, audio stopped. The handler only notes the signal; a timer
// on the GUI thread sees the note and does the closing there.
#pragma once

#include <wx/timer.h>

#include <array>
#include <csignal>
#include <functional>

namespace velmora {

// The signals that ask the program to end.
inline constexpr std::array<int, 3> EXIT_SIGNALS{SIGTERM, SIGINT, SIGHUP};

// The signal noted since the last call, or 0; clears the note.
int take_exit_signal() noexcept;

class ExitSignalWatch : public wxTimer {
  public:
    // Installs the handlers and looks for a noted signal every `interval_ms` on
    // the GUI thread, calling `on_exit_signal` with it there. A second signal of
    // the same kind ends the process at once, as if nothing were installed, so
    // a close that hangs can still be broken off.
    explicit ExitSignalWatch(std::function<void(int signal)> on_exit_signal,
                             int interval_ms = 100);
    // Puts the previous handlers back.
    ~ExitSignalWatch() override;
    ExitSignalWatch(const ExitSignalWatch&) = delete;
    ExitSignalWatch& operator=(const ExitSignalWatch&) = delete;

    void Notify() override;

  private:
    std::function<void(int)> on_exit_signal_;
    std::array<struct sigaction, EXIT_SIGNALS.size()> previous_{};
};

}  // namespace velmora
