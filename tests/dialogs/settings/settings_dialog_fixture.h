// A settings dialog on a main window with a fake audio library: shown without
// a modal loop so the test can drive it, clicked through the X server.
#pragma once

#include <wx/uiaction.h>

#include "app/window/window_fixture.h"
#include "dialogs/settings_dialog.h"

namespace velmora::testing {

class SettingsDialogTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        finish_startup();
        use_devices({
            device(0, "Cable Out", 2, 0, 0),
            device(1, "Mic", 1, 0, 0),
            device(2, "Other In", 2, 0, 1),
            device(3, "Speakers", 0, 2, 0),
            device(4, "Encoder", 0, 8, 0),
            device(5, "Other Out", 0, 2, 1),
        });
        mark_log();
    }
    void TearDown() override {
        close_dialog();
        WindowTest::TearDown();
    }

    // Opens the dialog and waits for its first fill.
    void open_dialog() {
        dialog = new SettingsDialog(
            frame, frame->settings_host(), [this] { return processes; },
            [this] { return loopback_supported; });
        dialog->choose_folder = [this](const std::string&) { return chosen_folder; };
        dialog->choose_file = [this] { return chosen_file; };
        dialog->Show();
        ASSERT_TRUE(
            pump_events_until([&] { return dialog->_init_done && dialog->IsShownOnScreen(); }));
        settle();
    }
    void close_dialog() {
        if (dialog) {
            frame->stop_signal_monitor();
            dialog->Destroy();
            wxTheApp->ProcessIdle();
        }
    }

    // A press of the left button on the middle of `target`, through the X server.
    void click(wxWindow* target) {
        wxUIActionSimulator sim;
        sim.MouseMove(target->GetScreenPosition() + target->GetSize() / 2);
        sim.MouseClick();
        settle();
        pump_events_for(std::chrono::milliseconds(150));
    }

    // A user's pick in a list: its entry selected and its selection event.
    void pick(wxComboBox* list, const std::string& label) {
        const int index = list->FindString(wxString::FromUTF8(label), true);
        ASSERT_NE(index, wxNOT_FOUND) << label;
        list->SetSelection(index);
        wxCommandEvent event(wxEVT_COMBOBOX, list->GetId());
        event.SetEventObject(list);
        event.SetInt(index);
        list->GetEventHandler()->ProcessEvent(event);
        settle();
    }

    std::vector<std::string> entries(const wxComboBox* list) const {
        std::vector<std::string> labels;
        for (const wxString& s : list->GetStrings()) {
            labels.push_back(s.utf8_string());
        }
        return labels;
    }
    static std::string shown(const wxWindow* control) {
        if (const auto* combo = dynamic_cast<const wxComboBox*>(control)) {
            return combo->GetValue().utf8_string();
        }
        return control->GetLabel().utf8_string();
    }

    // The last stream opened: its input and output device names.
    std::pair<std::string, std::string> last_pair() const {
        const auto stream = audio->last_stream();
        if (!stream) {
            return {};
        }
        return {stream->request.input_device.name, stream->request.output_device.name};
    }

    void run_pair(const std::string& input, const std::string& output) {
        frame->session().saved_input_name = input;
        frame->session().saved_output_name = output;
        frame->session().input_mode = "device";
        ASSERT_TRUE(frame->session().apply_audio_configuration());
    }

    wxWeakRef<SettingsDialog> dialog;
    CandidateListing processes;
    bool loopback_supported = true;
    std::optional<std::string> chosen_folder;
    std::optional<std::string> chosen_file;
};

}  // namespace velmora::testing
