// Shows the three custom controls in each of their states in one window, for
// a developer to look at. With "--capture PREFIX" it waits until everything has
// been drawn, saves what the screen shows of its window as PREFIX.png, writes
// where each control sits as PREFIX.layout ("name x y width height" per line,
// in the image's pixels) and exits.
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/screen_probe.h"
#include "controls/ui_components.h"
#include "controls/wx_test_app.h"

namespace velmora {
namespace {

using std::chrono::steady_clock;

// A clock that stands still until moved, so the progress face holds one value.
struct StillClock {
    steady_clock::time_point now = steady_clock::now();
    AnimatedDelayButton::Clock reader() {
        return [this] { return now; };
    }
};

struct Exhibit {
    std::string name;
    wxWindow* control;
};

class GalleryFrame : public wxFrame {
  public:
    GalleryFrame() : wxFrame(nullptr, wxID_ANY, "Velmora controls", wxPoint(40, 40)) {
        auto* panel = new wxPanel(this);
        auto* grid = new wxFlexGridSizer(2, wxSize(16, 12));
        const auto add = [&](const std::string& name, const char* caption, wxWindow* control,
                             const wxSize& min_size) {
            control->SetMinSize(min_size);
            grid->Add(new wxStaticText(panel, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL);
            grid->Add(control, 0);
            exhibits.push_back({name, control});
        };

        const wxSize button_size(260, 90);
        add("led_no_signal", "Input lamp, no signal", new LedIndicator(panel), wxSize(30, 30));
        add("led_signal", "Input lamp, signal",
            new LedIndicator(panel, wxSize(30, 30), SIGNAL_GREEN), wxSize(30, 30));
        add("dump_not_ready", "DUMP, not ready", new CustomDumpButton(panel), wxSize(260, 120));
        auto* armed = new CustomDumpButton(panel);
        armed->Enable(true);
        add("dump_armed", "DUMP, armed", armed, wxSize(260, 120));
        add("delay_idle", "START DELAY, idle", new AnimatedDelayButton(panel), button_size);
        progress = new AnimatedDelayButton(panel, {}, progress_clock.reader());
        add("delay_progress", "START DELAY, 40 % through", progress, button_size);
        in_delay = new AnimatedDelayButton(panel, {}, in_delay_clock.reader());
        add("delay_in_delay", "START DELAY, in delay", in_delay, button_size);

        auto* outer = new wxBoxSizer(wxVERTICAL);
        outer->Add(grid, 0, wxALL, 16);
        panel->SetSizer(outer);
        outer->SetSizeHints(this);

        progress->start_animation(10.0);
        progress_clock.now += std::chrono::seconds(4);
        in_delay->start_animation(7.5);
        in_delay_clock.now += std::chrono::milliseconds(7500);
    }

    // True once the timers have moved both animated buttons to their states.
    bool settled() const {
        const auto* gauge = static_cast<const wxGauge*>(progress->FindWindow("progress_bar"));
        return gauge->GetValue() == 40 && !in_delay->is_animation_active() && IsShownOnScreen();
    }

    bool capture(const std::string& prefix) const {
        const wxImage shot = testing::capture_client_area(*this);
        if (!shot.SaveFile(prefix + ".png", wxBITMAP_TYPE_PNG)) {
            return false;
        }
        std::ofstream layout(prefix + ".layout");
        const wxPoint origin = ClientToScreen(wxPoint(0, 0));
        for (const Exhibit& exhibit : exhibits) {
            const wxRect rect = exhibit.control->GetScreenRect();
            layout << exhibit.name << ' ' << rect.x - origin.x << ' ' << rect.y - origin.y << ' '
                   << rect.width << ' ' << rect.height << '\n';
        }
        return static_cast<bool>(layout);
    }

  private:
    StillClock progress_clock;
    StillClock in_delay_clock;
    AnimatedDelayButton* progress = nullptr;
    AnimatedDelayButton* in_delay = nullptr;
    std::vector<Exhibit> exhibits;
};

class GalleryApp : public wxApp {
  public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        auto* frame = new GalleryFrame();
        frame->Show();
        for (int i = 1; i + 1 < argc; ++i) {
            if (argv[i] == wxString("--capture")) {
                capture_prefix = argv[i + 1].utf8_string();
            }
        }
        if (!capture_prefix.empty()) {
            CallAfter([this, frame] { capture_and_close(frame); });
        }
        return true;
    }

    // The main loop's own result, unless the capture failed.
    int OnRun() override {
        const int loop_result = wxApp::OnRun();
        return exit_code != 0 ? exit_code : loop_result;
    }

  private:
    void capture_and_close(GalleryFrame* frame) {
        using namespace std::chrono_literals;
        const bool settled = testing::pump_events_until([frame] { return frame->settled(); }, 10s);
        // The server draws what GTK sent a moment after the handlers ran.
        testing::pump_events_for(300ms);
        exit_code = settled && frame->capture(capture_prefix) ? 0 : 1;
        frame->Close();
    }

    std::string capture_prefix;
    int exit_code = 0;
};

}  // namespace
}  // namespace velmora

wxIMPLEMENT_APP(velmora::GalleryApp);
