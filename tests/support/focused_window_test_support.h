// A plain X window of a client of its own that holds the keyboard focus, so a
// test can show that something works while another program's window is focused.
#pragma once

#include <memory>

namespace velmora::testing {

class FocusedWindow {
  public:
    FocusedWindow();  // opens $DISPLAY; has_focus() is false when that fails
    ~FocusedWindow();
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;

    bool has_focus() const;

  private:
    struct Connection;  // keeps Xlib's macros out of the test files
    std::unique_ptr<Connection> connection_;
};

}  // namespace velmora::testing
