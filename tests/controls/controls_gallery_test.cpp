// Runs the controls gallery on the private X server, takes its screenshot and
// checks that every control in it painted its face.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/settings.h>

#include "controls/screen_probe.h"

namespace velmora {
namespace {

class ControlsGalleryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        wxImage::AddHandler(new wxPNGHandler);  // wx owns its image handlers
        // A folder of this run's own: several builds may run this test at once.
        std::string folder_template = ::testing::TempDir() + "velmora_gallery.XXXXXX";
        ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
        folder = folder_template;
        const std::string prefix = (folder / "gallery").string();
        const std::string command =
            std::string("'") + VELMORA_CONTROLS_GALLERY + "' --capture '" + prefix + "'";
        exit_status = std::system(command.c_str());

        shot = std::make_unique<wxImage>();
        shot->LoadFile(prefix + ".png", wxBITMAP_TYPE_PNG);
        std::ifstream layout(prefix + ".layout");
        std::string name;
        wxRect rect;
        while (layout >> name >> rect.x >> rect.y >> rect.width >> rect.height) {
            places[name] = rect;
        }
    }
    static void TearDownTestSuite() {
        // Before wxWidgets shuts down, not at the process's exit.
        shot.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void SetUp() override {
        ASSERT_EQ(exit_status, 0) << "the gallery did not capture itself";
        ASSERT_TRUE(shot->IsOk()) << "no screenshot";
    }

    static wxRect place(const std::string& name) {
        const auto found = places.find(name);
        return found == places.end() ? wxRect() : found->second;
    }
    static wxColour pixel(const wxPoint& at) {
        return wxColour(shot->GetRed(at.x, at.y), shot->GetGreen(at.x, at.y),
                        shot->GetBlue(at.x, at.y));
    }

    static inline std::filesystem::path folder;
    static inline int exit_status = -1;
    static inline std::unique_ptr<wxImage> shot;
    static inline std::map<std::string, wxRect> places;
};

TEST_F(ControlsGalleryTest, EveryControlShowsItsColour) {
    const wxColour button_face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    struct Probe {
        const char* name;
        bool at_centre;  // else just inside the top-left corner, clear of the border
        wxColour colour;
    };
    const Probe probes[] = {
        {"led_no_signal", true, wxColour("#dc3545")},
        {"led_signal", true, wxColour("#198754")},
        {"dump_not_ready", false, button_face},
        {"dump_armed", false, wxColour("#FF1111")},
        {"delay_idle", false, wxColour("#198754")},
        {"delay_progress", false, wxColour("#ffc107")},
        {"delay_in_delay", false, wxColour("#198754")},
    };
    for (const Probe& probe : probes) {
        const wxRect rect = place(probe.name);
        ASSERT_FALSE(rect.IsEmpty()) << probe.name << " is missing from the layout";
        const wxPoint at = probe.at_centre
                               ? wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)
                               : rect.GetTopLeft() + wxPoint(6, 6);
        EXPECT_EQ(pixel(at), probe.colour) << probe.name;
    }
}

TEST_F(ControlsGalleryTest, ButtonsShowTheirTexts) {
    struct Text {
        const char* name;
        wxColour colour;
    };
    const Text texts[] = {
        {"dump_not_ready", wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)},
        {"dump_armed", *wxWHITE},
        {"delay_idle", *wxWHITE},
        {"delay_in_delay", *wxWHITE},
    };
    for (const Text& text : texts) {
        EXPECT_GT(testing::count_pixels(*shot, place(text.name), text.colour), 20) << text.name;
    }
}

TEST_F(ControlsGalleryTest, ProgressFaceShowsAPartlyFilledGauge) {
    const wxRect rect = place("delay_progress");
    const wxColour amber("#ffc107");
    // The gauge sits at the top of the amber face, so that band is not all amber.
    const wxRect top_band(rect.x + 6, rect.y + 4, rect.width - 12, 30);
    EXPECT_LT(testing::count_pixels(*shot, top_band, amber), top_band.width * top_band.height);
    // Below it the face is amber.
    EXPECT_EQ(pixel(wxPoint(rect.x + rect.width / 2, rect.GetBottom() - 6)), amber);
}

}  // namespace
}  // namespace velmora
