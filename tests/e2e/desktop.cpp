/*
 * Drives and observes an X display for the tests. Window lookup and input each start an xdotool
 * process through run_command, while pixels are read in-process over an Xlib connection that a
 * Screen object owns. A test finds a window, uses its id and geometry to focus or click, then
 * polls a pixel for the reaction. Both waits poll against a steady-clock deadline and leave the
 * caller to judge the returned value, whereas a failed xdotool action throws.
 */
#include "e2e/desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "e2e/child_process.h"

namespace velmora::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the NAME=value lines that xdotool prints for shells. A failing query gives no geometry
// instead of throwing, since a window may close between the search that found it and this call.
// Names other than the four below are skipped.
std::optional<WindowGeometry> geometry_of(const std::string& id) {
    const CommandResult result = run_command({"xdotool", "getwindowgeometry", "--shell", id});
    if (result.exit_code != 0) {
        return std::nullopt;
    }
    WindowGeometry geometry{id};
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, equals);
        // For "WIDTH=800" the equals sign is at index 5, so parsing starts at "800". atoi gives 0
        // for text that is no number.
        const int value = std::atoi(line.c_str() + equals + 1);
        if (name == "X") {
            geometry.x = value;
        } else if (name == "Y") {
            geometry.y = value;
        } else if (name == "WIDTH") {
            geometry.width = value;
        } else if (name == "HEIGHT") {
            geometry.height = value;
        }
    }
    return geometry;
}

void run_xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (run_command(argv).exit_code != 0) {
        // Joined with spaces for the error message alone; the command itself runs from the
        // separate arguments.
        std::string command;
        for (const std::string& arg : argv) {
            command += arg + " ";
        }
        throw std::runtime_error("failed: " + command);
    }
}

}  // namespace

std::string Rgb::text() const {
    // Seven characters and the terminating null fill the buffer exactly. The 0xff masks hold a
    // component to two digits: {255, 64, 0} gives "#ff4000".
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", red & 0xff, green & 0xff, blue & 0xff);
    return buffer;
}

// Compares channel by channel, limit included: at tolerance 12, a red of 200 matches 212 but not
// 213.
bool Rgb::near(const Rgb& other, int tolerance) const {
    return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
           std::abs(blue - other.blue) <= tolerance;
}

Rgb rgb_from_hex(const std::string& hex) {
    static const std::regex pattern("#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})");
    std::smatch parts;
    // The whole string has to match, so the stoi calls below receive two valid hex digits each.
    if (!std::regex_match(hex, parts, pattern)) {
        throw std::invalid_argument("not a #rrggbb colour: " + hex);
    }
    return Rgb{std::stoi(parts[1], nullptr, 16), std::stoi(parts[2], nullptr, 16),
               std::stoi(parts[3], nullptr, 16)};
}

std::optional<WindowGeometry> wait_for_window(const std::string& title,
                                              std::chrono::milliseconds timeout) {
    // The loop tests the deadline after a search, so even a zero timeout looks once.
    const auto deadline = Clock::now() + timeout;
    do {
        const CommandResult found =
            run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        // Several visible windows can share a title, so the one with the greatest area wins:
        // 800x600 beats 200x100. On equal areas the first listed stays.
        std::optional<WindowGeometry> largest;
        std::istringstream ids(found.output);
        std::string id;
        while (ids >> id) {
            const auto geometry = geometry_of(id);
            if (geometry && (!largest || geometry->width * geometry->height >
                                             largest->width * largest->height)) {
                largest = geometry;
            }
        }
        if (largest) {
            return largest;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

void click_at(int x, int y) {
    // No --sync: it waits for the pointer to move, forever when it is already there.
    run_xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void focus_window(const std::string& window_id) {
    run_xdotool({"windowfocus", window_id});
}

void press_key(const std::string& key) {
    run_xdotool({"key", key});
}

// The keys stay down on the X server after the first xdotool exits, so the second call has to name
// the same keys. The hold lasts at least `duration`, plus the time to start that second process.
void hold_keys(const std::vector<std::string>& keys, std::chrono::milliseconds duration) {
    std::vector<std::string> down{"keydown"};
    down.insert(down.end(), keys.begin(), keys.end());
    run_xdotool(down);
    std::this_thread::sleep_for(duration);
    std::vector<std::string> up{"keyup"};
    up.insert(up.end(), keys.rbegin(), keys.rend());
    run_xdotool(up);
}

// The display connection, closed when the reader goes.
struct Screen::Connection {
    // A null name makes Xlib use $DISPLAY. A failure leaves null here for Screen's constructor to
    // report.
    Display* display = XOpenDisplay(nullptr);

    Connection() = default;
    // A copy would close the same display a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

Screen::Screen() : connection_(std::make_unique<Connection>()) {
    // Throwing here still destroys connection_, whose destructor skips the null display.
    if (connection_->display == nullptr) {
        throw std::runtime_error("cannot open the X display to read the screen");
    }
}

// Defined here because unique_ptr needs the complete Connection type to delete it, and the header
// merely declares that type.
Screen::~Screen() = default;

std::optional<Rgb> Screen::pixel_at(int x, int y) const {
    Display* display = connection_->display;
    const int screen = DefaultScreen(display);
    // Checked before the request because XGetImage raises an X error for an area outside the
    // screen, and Xlib's default handler ends the process.
    if (x < 0 || y < 0 || x >= DisplayWidth(display, screen) ||
        y >= DisplayHeight(display, screen)) {
        return std::nullopt;
    }
    // XDestroyImage is a macro, so it needs a wrapper to serve as a deleter.
    struct ImageDeleter {
        void operator()(XImage* image) const { XDestroyImage(image); }
    };
    const std::unique_ptr<XImage, ImageDeleter> image(
        XGetImage(display, RootWindow(display, screen), x, y, 1, 1, AllPlanes, ZPixmap));
    if (!image) {
        return std::nullopt;
    }
    // The test server's screen is TrueColor: each colour has its mask in the pixel.
    const unsigned long pixel = XGetPixel(image.get(), 0, 0);
    // Moves the masked bits down until the mask starts at bit 0, then scales them to 0..255. With
    // mask 0x07e0 the mask becomes 63, and a field of 32 gives 32 * 255 / 63 = 129. A zero mask
    // has to return early, or the shifting loop would not end.
    const auto component = [pixel](unsigned long mask) {
        if (mask == 0) {
            return 0;
        }
        unsigned long value = pixel & mask;
        while ((mask & 1UL) == 0) {
            mask >>= 1;
            value >>= 1;
        }
        return static_cast<int>(value * 255 / mask);
    };
    return Rgb{component(image->red_mask), component(image->green_mask),
               component(image->blue_mask)};
}

std::optional<Rgb> Screen::wait_for_pixel(int x, int y, const Rgb& colour, bool wanted,
                                          std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    std::optional<Rgb> seen;
    do {
        seen = pixel_at(x, y);
        // An unreadable pixel satisfies neither value of `wanted`, so polling goes on. After a
        // timeout the last reading is returned as it is, and the caller must compare it again.
        if (seen && seen->near(colour) == wanted) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return seen;
}

void save_screenshot(const std::filesystem::path& png) {
    run_command({"import", "-window", "root", png.string()});
}

}  // namespace velmora::e2e
