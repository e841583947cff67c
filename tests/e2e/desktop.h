// The test's hands and eyes on the X display: it finds the program's window,
// clicks, types and holds keys with xdotool, and reads screen pixels, as a
// person in front of the screen would.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::e2e {

struct WindowGeometry {
    std::string id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    // "#rrggbb", the way colours are written in the program.
    std::string text() const;
    bool near(const Rgb& other, int tolerance = 12) const;
};

// "#rrggbb" as a colour; throws std::invalid_argument on anything else.
Rgb rgb_from_hex(const std::string& hex);

// The largest visible window whose title is exactly `title`, waiting up to `timeout`.
std::optional<WindowGeometry> wait_for_window(const std::string& title,
                                              std::chrono::milliseconds timeout);

// Moves the pointer to the screen position and clicks the left button.
void click_at(int x, int y);
// Gives the window the keyboard focus (there is no window manager to do it).
void focus_window(const std::string& window_id);
// Presses and releases one key by its X key name ("space").
void press_key(const std::string& key);
// Holds the keys down together for `duration`, then releases them in reverse order.
void hold_keys(const std::vector<std::string>& keys, std::chrono::milliseconds duration);

// Reads screen pixels over a connection of its own to the X display. Cheap
// enough to poll: no process is started and only the one pixel is fetched,
// so the polling does not starve the audio of the program under test.
class Screen {
  public:
    // Connects to $DISPLAY; throws std::runtime_error when it cannot.
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The colour of one pixel of the root window; none outside the screen.
    std::optional<Rgb> pixel_at(int x, int y) const;
    // Polls the pixel until it is near `colour` (or, with `wanted` false, until
    // it is not), up to `timeout`; returns the last colour seen.
    std::optional<Rgb> wait_for_pixel(int x, int y, const Rgb& colour, bool wanted,
                                      std::chrono::milliseconds timeout) const;

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

void save_screenshot(const std::filesystem::path& png);

}  // namespace velmora::e2e
