// The device lists and the search for a pair that runs, without a window:
// the first pair that starts is kept and saved, a search that finds nothing
// leaves the configuration it started from, and a failed scan leaves no
// device to open by name and says so.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/session_fixture.h"

namespace velmora::testing {
namespace {

class DeviceSearchTest : public SessionTest {
  protected:
    // Reads the file from disk, past the session's own fields, so it shows what was really
    // written. A missing file gives an empty string.
    std::string stored_settings() const {
        std::ifstream file(config_home.path() / "velmora" / "settings.ini");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(DeviceSearchTest, TheFirstPairThatRunsIsKeptAndSaved) {
    // The saved input has gone since the scan; the default output comes first.
    use_devices({device(0, "Mic", 2, 0), device(1, "Line In", 2, 0), device(2, "Speakers", 0, 2),
                 device(3, "Headphones", 0, 2)});
    audio->default_output = 3;
    // Mic stays in the list but fails when looked up, so the search must go on to Line In. For the
    // output the default, index 3, wins over the saved Speakers.
    audio->vanished.insert(0);
    session->saved_input_name = "Mic";
    session->saved_output_name = "Speakers";
    mark_log();

    ASSERT_TRUE(session->_auto_find_working_devices());
    EXPECT_EQ(session->saved_input_name, "Line In");
    EXPECT_EQ(session->saved_output_name, "Headphones");
    // One open stream: the tries that failed left none behind.
    EXPECT_EQ(audio->open_streams(), 1);
    EXPECT_EQ(count_new("Auto-selected audio in=Line In out=Headphones"), 1u);
    EXPECT_NE(stored_settings().find("input_device=Line In"), std::string::npos);
    EXPECT_NE(std::find(listener.statuses.begin(), listener.statuses.end(),
                        "Finding a working audio path..."),
              listener.statuses.end());
    EXPECT_TRUE(listener.boxes.empty()) << "the tries that failed show no box";
}

TEST_F(DeviceSearchTest, ASearchThatFindsNothingKeepsTheConfigurationItStartedFrom) {
    use_devices({device(0, "Mic", 2, 0), device(1, "Speakers", 0, 2)});
    // Lets each try fail at opening, after the devices were found.
    audio->open_fails = true;
    session->input_mode = "all_pc";
    // Neither name fits the two listed devices, and index 7 lies outside the list, so these values
    // can only survive if the search leaves them alone or puts them back.
    session->saved_input_name = "Old In";
    session->saved_output_name = "Old Out";
    session->input_device_index = 7;

    EXPECT_FALSE(session->_auto_find_working_devices());
    EXPECT_EQ(session->input_mode, "all_pc");
    EXPECT_EQ(session->saved_input_name, "Old In");
    EXPECT_EQ(session->saved_output_name, "Old Out");
    EXPECT_EQ(session->input_device_index, 7);
    EXPECT_EQ(audio->open_streams(), 0);
    EXPECT_TRUE(listener.boxes.empty());
    // Only a pair that runs is saved, so not even the file may appear.
    EXPECT_FALSE(std::filesystem::exists(config_home.path() / "velmora" / "settings.ini"));
}

TEST_F(DeviceSearchTest, AFailedScanEmptiesTheNameMapsAndSaysSo) {
    // Fills the maps first, so that finding them empty afterwards is the failed scan's doing.
    use_devices({device(0, "Mic", 2, 0), device(1, "Speakers", 0, 2)});
    audio->list_fails = true;
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silenced" : "reported");
        listener.boxes.clear();
        session->_silent_audio_errors = silent;
        session->repopulate_device_menus();
        EXPECT_TRUE(session->input_devices.empty());
        EXPECT_TRUE(session->output_devices.empty());
        // Silencing affects the box only; the status is set either way.
        EXPECT_EQ(listener.status(), "No audio devices found yet.");
        if (silent) {
            EXPECT_TRUE(listener.boxes.empty());
        } else {
            ASSERT_EQ(listener.boxes.size(), 1u);
            EXPECT_EQ(listener.boxes[0].title, "Audio Device Error");
            EXPECT_TRUE(listener.boxes[0].deferred);
            EXPECT_NE(listener.boxes[0].text.find("Details: Fake library failure"),
                      std::string::npos);
        }
    }
    // The scan still fails and the maps are empty, so the search has no pair to try.
    EXPECT_FALSE(session->_auto_find_working_devices()) << "no device to open by name";
}

}  // namespace
}  // namespace velmora::testing
