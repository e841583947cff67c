// The settings dialog on a main window with a fake audio library: opening,
// mode switches, device picks, Reset Defaults, Save, the choosers and closing.
#include <wx/display.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dialogs/settings/settings_dialog_fixture.h"
#include "dialogs/settings_rules.h"
#include "dialogs/text_fit_test_support.h"
#include "dialogs/update_devices_event.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(SettingsDialogTest, OpensInTheSavedModeSizedToTheDisplayAndStartsTheMonitor) {
    // The pair has to run before the dialog opens, since the dialog takes its first selection from
    // the names saved in the session.
    run_pair("Cable Out", "Speakers");
    open_dialog();
    const wxRect client = wxDisplay(0u).GetClientArea();
    const DialogSize expected = settings_dialog_size(DialogSize{client.width, client.height});
    EXPECT_EQ(dialog->GetSize(), wxSize(expected.width, expected.height));
    EXPECT_TRUE(dialog->mode_device->GetValue());
    EXPECT_TRUE(dialog->input_device_menu->IsShown());
    EXPECT_FALSE(dialog->process_menu->IsShown());
    EXPECT_EQ(shown(dialog->output_device_menu), "Speakers");
    // rfind with position 0 tests for a prefix. The tag after the bracket depends on what the
    // monitor has measured so far, so it is left out of the check.
    EXPECT_EQ(dialog->input_device_menu->GetValue().utf8_string().rfind("Cable Out [", 0), 0u);
    // "Cable Out" belongs to host API 0, as do "Speakers" and "Encoder". "Other Out" belongs to
    // host API 1 and must be missing.
    EXPECT_EQ(entries(dialog->output_device_menu),
              (std::vector<std::string>{"Speakers", "Encoder"}))
        << "only outputs of the input's host API";
    EXPECT_EQ(shown(dialog->channel_info_label), "2 (Stereo)");
    EXPECT_TRUE(frame->session().signal_monitor && frame->session().signal_monitor->running());
}

TEST_F(SettingsDialogTest, EveryTextIsWholeFromTheMinimumSizeUp) {
    loopback_supported = false;  // the note below the input modes shows too
    open_dialog();
    const wxSize opening = dialog->GetSize();
    // Three sizes with three modes each give nine layouts. The opening size comes last, so the
    // dialog is back at that size for the wrap check after the loop.
    for (const wxSize size :
         {wxSize(SETTINGS_MIN_SIZE.width, SETTINGS_MIN_SIZE.height), wxSize(680, 500), opening}) {
        dialog->SetSize(size);
        for (const char* mode : {"device", "application", "all_pc"}) {
            SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y) + " " + mode);
            dialog->_show_mode_controls(mode);
            // As a change of mode does: a heading shown again gets its size
            // only when the body is laid out anew.
            dialog->_lay_out_body();
            settle();
            expect_whole_texts(dialog);
        }
    }
    // The preferred wrap holds where there is room for it.
    dialog->_show_mode_controls("device");
    settle();
    // The label's text already contains the line breaks of the wrap, so splitting it at them and
    // measuring the pieces gives the width in pixels of the longest wrapped line.
    const int widest = [&] {
        int width = 0;
        for (const wxString& line : wxSplit(dialog->info_text->GetLabel(), '\n')) {
            width = std::max(width, dialog->info_text->GetTextExtent(line).x);
        }
        return width;
    }();
    EXPECT_GT(widest, 600) << "wrapped no narrower than it must be at " << opening.x << " px";
}

TEST_F(SettingsDialogTest, ClosingStopsTheMonitorBeforeTheDialogGoes) {
    open_dialog();
    ASSERT_TRUE(frame->session().signal_monitor->running());
    click(dialog->close_button);
    // The monitor belongs to the session and not to the dialog, so it can still be asked after the
    // close, whether or not the dialog has been deleted yet.
    EXPECT_FALSE(frame->session().signal_monitor->running());
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(dialog) << "a dialog without a modal loop is destroyed";
}

TEST_F(SettingsDialogTest, SignalTagsFollowTheMonitorTickByTick) {
    // The number is the device's index in the fixture's list, so "Mic" gets the signal while
    // "Cable Out", the saved input, stays silent.
    audio->set_peak(1, 0.4);
    run_pair("Cable Out", "Speakers");
    open_dialog();
    // "Cable Out" comes before "Mic" in the device list, so "Mic" at the front means that its
    // entry was tagged and also placed ahead of the silent one. The selected device has therefore
    // changed its position.
    ASSERT_TRUE(pump_events_until(
        [&] { return entries(dialog->input_device_menu).front() == "Mic [SIGNAL]"; }));
    EXPECT_EQ(shown(dialog->input_device_menu), "Cable Out [no signal]")
        << "the selection follows the saved name, not the list position";
}

TEST_F(SettingsDialogTest, PickingADeviceAppliesExactlyThatDevice) {
    run_pair("Cable Out", "Speakers");
    open_dialog();
    // "Cable Out" is 9 characters long, so "Cable Out [no signal]" becomes "Mic [no signal]". The
    // tag is taken over from the shown entry because pick() needs the full label.
    pick(dialog->input_device_menu, shown(dialog->input_device_menu).replace(0, 9, "Mic"));
    EXPECT_EQ(last_pair(), (std::pair<std::string, std::string>{"Mic", "Speakers"}));
    EXPECT_EQ(frame->session().saved_input_name, "Mic");
    EXPECT_EQ(cut_input_name(shown(dialog->input_device_menu)), "Mic");
    EXPECT_EQ(shown(dialog->channel_info_label), "1 (Mono)");

    pick(dialog->output_device_menu, "Encoder");
    EXPECT_EQ(last_pair(), (std::pair<std::string, std::string>{"Mic", "Encoder"}));
    // The pair was started once by run_pair and changed twice by the picks. One open stream means
    // the earlier ones were closed when they were replaced.
    EXPECT_EQ(audio->open_streams(), 1);
}

TEST_F(SettingsDialogTest, AHostApiMismatchKeepsTheNamesOfTheAudioThatRuns) {
    // "Other In" of host API 1 is listed when no output limits the inputs.
    run_pair("Cable Out", "Speakers");
    // With no saved output the first fill lists the inputs of both host APIs. The name is put back
    // once the dialog is open, so that picking "Other In" of host API 1 now clashes with
    // "Speakers" of host API 0.
    frame->session().saved_output_name = "";
    open_dialog();
    frame->session().saved_output_name = "Speakers";
    // The fake library's list of streams grows with each one opened, so comparing its size before
    // and after the pick reveals even a stream that was opened and closed again at once.
    const std::size_t streams = audio->streams.size();
    pick(dialog->input_device_menu, "Other In [no signal]");
    EXPECT_EQ(audio->streams.size(), streams) << "an incomplete pair starts nothing";
    EXPECT_TRUE(frame->session().stream && frame->session().stream->is_active())
        << "the running audio goes on";
    EXPECT_EQ(frame->session().saved_input_name, "Cable Out");
    EXPECT_EQ(frame->session().saved_output_name, "Speakers");
    // The list must fall back to the input that is really running and not stay on the refused
    // pick.
    EXPECT_EQ(cut_input_name(shown(dialog->input_device_menu)), "Cable Out");
}

TEST_F(SettingsDialogTest, TheOutputsOwnMonitorIsMarkedAndRefusedWhileTheAudioOnAirGoesOn) {
    std::vector<DeviceRecord> devices = audio->devices;
    // Index 3 is "Speakers". The monitor below is tied to it through this server name, which
    // differs from the displayed name in its first letter's case.
    devices[3].server_name = "speakers";
    // It has two input channels and shares host API 0 with "Speakers", so the host API rule has no
    // reason to refuse the pair. That leaves the monitor link as the ground for the refusal.
    DeviceRecord monitor = device(6, "Monitor of Speakers", 2, 0, 0);
    monitor.monitor_of = "speakers";
    devices.push_back(monitor);
    use_devices(devices);
    run_pair("Cable Out", "Speakers");
    open_dialog();
    const std::string marked = "Monitor of Speakers [no signal]" + std::string(FEEDBACK_TAG);
    const auto labels = entries(dialog->input_device_menu);
    EXPECT_NE(std::find(labels.begin(), labels.end(), marked), labels.end());

    const std::size_t streams = audio->streams.size();
    pick(dialog->input_device_menu, marked);
    EXPECT_EQ(audio->streams.size(), streams) << "the loop is never opened";
    EXPECT_TRUE(frame->session().stream && frame->session().stream->is_active())
        << "the running audio goes on";
    EXPECT_EQ(frame->session().saved_input_name, "Cable Out");
    EXPECT_EQ(cut_input_name(shown(dialog->input_device_menu)), "Cable Out");
    settle();
    // One refused pick must give exactly one message. Its text is compared from the start only, so
    // more may follow the quoted sentence.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Audio Stream Error");
    EXPECT_EQ(boxes[0].text.rfind("\"Monitor of Speakers\" captures what \"Speakers\" plays: "
                                  "together they would feed the output back into itself.",
                                  0),
              0u)
        << boxes[0].text;
}

TEST_F(SettingsDialogTest, ModeSwitchStopsTheMonitorAndSwitchingBackRestartsTheAudio) {
    loopback_supported = true;
    run_pair("Cable Out", "Speakers");
    open_dialog();
    click(dialog->mode_all);
    EXPECT_EQ(frame->session().input_mode, "device")
        << "the main window falls back to device mode where it cannot capture";
    EXPECT_FALSE(frame->session().signal_monitor->running());
    EXPECT_FALSE(dialog->input_device_menu->IsShown());

    // Without this the stream from run_pair could still be active, and the check after the switch
    // would pass even if device mode started nothing.
    frame->session().stop_stream();
    click(dialog->mode_device);
    EXPECT_TRUE(dialog->mode_device->GetValue());
    EXPECT_TRUE(frame->session().stream && frame->session().stream->is_active())
        << "device mode started the pair";
    // The names come from the saved pair, which the visit to the other mode must have left alone.
    EXPECT_EQ(last_pair(), (std::pair<std::string, std::string>{"Cable Out", "Speakers"}));
    EXPECT_TRUE(frame->session().signal_monitor->running());
}

TEST_F(SettingsDialogTest, WithoutLoopbackTheLoopbackModesAreDisabledAndDeviceModeOpens) {
    loopback_supported = false;
    // The saved mode is one this system cannot offer, so the dialog has to open in device mode in
    // spite of it.
    frame->session().input_mode = "application";
    open_dialog();
    EXPECT_FALSE(dialog->mode_app->IsEnabled());
    EXPECT_FALSE(dialog->mode_all->IsEnabled());
    EXPECT_TRUE(dialog->mode_device->GetValue());
    EXPECT_TRUE(dialog->input_device_menu->IsShown());
    EXPECT_TRUE(dialog->process_menu->GetStrings().empty());

    // The note and the mode names say what this system lacks, in its own words.
    std::string labels;
    // Gathers the texts of the labels and radio buttons from the whole window tree, one per line,
    // so that a forbidden word is found wherever it stands.
    for_each_window(dialog, [&](wxWindow* window) {
        if (dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxRadioButton*>(window)) {
            labels += window->GetLabel().utf8_string() + "\n";
        }
    });
    for (const char* windows_word : {"Windows", "WASAPI", "CABLE", "20348"}) {
        EXPECT_EQ(labels.find(windows_word), std::string::npos) << windows_word;
    }
    EXPECT_NE(labels.find("Application (process loopback \u2014 PulseAudio or PipeWire)"),
              std::string::npos);
    // The note is wrapped to the dialog's width, which puts line breaks in the middle of its
    // sentences. Turning them into spaces lets the sentence be found at any width.
    std::replace(labels.begin(), labels.end(), '\n', ' ');
    EXPECT_NE(labels.find("Process loopback unavailable on this system (needs PulseAudio, or "
                          "PipeWire with pipewire-pulse). Use a virtual cable."),
              std::string::npos)
        << labels;
}

TEST_F(SettingsDialogTest, TheSourceApplicationIsFoundByIdThenByNameAndAPickIsStored) {
    // The list is set before the dialog opens because the fixture's callback hands out whatever
    // `processes` holds when it is called.
    processes.records = {
        {.pid = 11, .name = "Player.exe", .window_title = "a", .label = "Player", .script = ""},
        {.pid = 22, .name = "python3", .window_title = "b", .label = "Radio", .script = "/r.py"}};
    frame->session().input_mode = "application";
    frame->session().source_pid = 99;  // gone since it was saved
    // No record has id 99, so the search goes on by name, and "player.EXE" must match "Player.exe"
    // although the case differs. The menu shows the label "Player", not the process name.
    frame->session().source_process_name = "player.EXE";
    open_dialog();
    EXPECT_EQ(shown(dialog->process_menu), "Player");
    EXPECT_EQ(frame->session().source_pid, 11) << "the application found by name gives its id";
    EXPECT_TRUE(dialog->process_menu->IsShown());
    EXPECT_FALSE(dialog->input_device_menu->IsShown());

    pick(dialog->process_menu, "Radio");
    // A pick stores the id, the process name and the script. The name kept is "python3", not the
    // label "Radio", because the search by name compares process names when the id no longer fits.
    EXPECT_EQ(frame->session().source_pid, 22);
    EXPECT_EQ(frame->session().source_process_name, "python3");
    EXPECT_EQ(frame->session().source_process_script, "/r.py");
    EXPECT_FALSE(dialog->process_note->IsShown());
}

TEST_F(SettingsDialogTest, AnEmptyApplicationListSaysWhyAndRefreshFindsANewPlayer) {
    // The second member of the listing is the reason for an empty list, and the dialog shows it as
    // its note.
    processes = {{}, std::string(NO_PROGRAM_PLAYING_TEXT)};
    frame->session().input_mode = "application";
    open_dialog();
    EXPECT_TRUE(dialog->process_menu->GetStrings().empty());
    EXPECT_TRUE(dialog->process_note->IsShown());
    EXPECT_EQ(dialog->process_note->GetLabel().ToStdString(), NO_PROGRAM_PLAYING_TEXT);

    // The open dialog does not notice this change by itself. The callback returns the new listing
    // the next time it is asked, which is what the refresh does.
    processes = {
        {{.pid = 5, .name = "pacat", .window_title = "paplay", .label = "Pa", .script = ""}}, ""};
    dialog->_refresh_process_menu();
    EXPECT_EQ(dialog->process_menu->GetCount(), 1u);
    EXPECT_FALSE(dialog->process_note->IsShown());
}

TEST_F(SettingsDialogTest, AFailingApplicationListIsLoggedAndTheRestWorks) {
    // Built by hand because open_dialog() passes a lister that works. It is not stored in
    // `dialog`, so the fixture's clean-up does not reach it and the test destroys it itself.
    auto* broken = new SettingsDialog(
        frame, frame->settings_host(),
        []() -> CandidateListing { throw std::runtime_error("no process table"); },
        [] { return true; });
    broken->_refresh_process_menu();
    EXPECT_EQ(count_new("list_candidate_processes failed"), 1u);
    EXPECT_TRUE(broken->process_menu->GetStrings().empty());
    broken->Destroy();
}

TEST_F(SettingsDialogTest, ResetDefaultsStopsTheAudioAndClearsTheListsWithoutRestarting) {
    run_pair("Cable Out", "Speakers");
    open_dialog();
    const std::size_t streams = audio->streams.size();
    click(dialog->reset_button);
    EXPECT_EQ(frame->session().stream, nullptr);
    // A null stream alone would not rule out a stream that was opened and then dropped. The
    // unchanged count does.
    EXPECT_EQ(audio->streams.size(), streams) << "nothing restarts the audio";
    EXPECT_EQ(shown(dialog->input_device_menu), "");
    EXPECT_EQ(shown(dialog->output_device_menu), "");
    // The dash stands where the channel count was, since no input is selected any more.
    EXPECT_EQ(shown(dialog->channel_info_label), "\u2014");
    EXPECT_EQ(shown(dialog->audit_folder_label), frame->session().audit_trail_folder);
    EXPECT_TRUE(dialog->mode_device->GetValue());
    EXPECT_TRUE(frame->session().signal_monitor->running());
    EXPECT_EQ(status(), "Settings reset. Please re-configure audio.");
}

TEST_F(SettingsDialogTest, SaveWritesTheSettingsFileAndLeavesTheDialogOpen) {
    run_pair("Cable Out", "Speakers");
    open_dialog();
    pick(dialog->output_device_menu, "Encoder");
    click(dialog->save_button);
    const std::string stored = read_settings();
    // The newline belongs to the search text, so the value must end there: the plain device name
    // is stored, without the signal tag that the list shows.
    EXPECT_NE(stored.find("input_device=Cable Out\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("output_device=Encoder\n"), std::string::npos) << stored;
    EXPECT_TRUE(dialog && dialog->IsShown());
}

TEST_F(SettingsDialogTest, AnAuditFolderThatCannotBeWrittenIsRefusedAtOnce) {
    open_dialog();
    const std::string before = frame->session().audit_trail_folder;
    // Linux lets nobody, not even root, create ordinary files in /proc, so the refusal does not
    // depend on the account that runs the tests.
    chosen_folder = "/proc";
    wxCommandEvent press(wxEVT_BUTTON);
    // The handler gets its folder from the fixture's choose_folder callback, which returns
    // chosen_folder, so no real chooser opens.
    dialog->on_choose_audit_folder(press);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Audit Trail Folder");
    EXPECT_NE(boxes[0].text.find("/proc"), std::string::npos);
    EXPECT_EQ(frame->session().audit_trail_folder, before);

    TempFolder writable;
    chosen_folder = writable.path().string();
    dialog->on_choose_audit_folder(press);
    EXPECT_EQ(frame->session().audit_trail_folder, writable.path().string());
    EXPECT_EQ(shown(dialog->audit_folder_label), writable.path().string());
    EXPECT_NE(read_settings().find("audit_trail_folder=" + writable.path().string()),
              std::string::npos)
        << "choosing a folder saves the settings";
}

// The filler in use (the default one here) stays, and the labels go on naming it.
TEST_F(SettingsDialogTest, AFillerThatIsNotAudioShowsTheErrorAndTheDialogStaysUsable) {
    TempFolder folder;
    const auto text = folder.path() / "notes.mp3";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is chosen. The name ends in .mp3, which leaves the content as the thing that is
    // wrong.
    std::ofstream(text) << "this is not audio";
    open_dialog();
    chosen_file = text.string();
    // The Select File button is the one whose label starts so.
    wxButton* select = nullptr;
    // The button is looked for among the siblings of the file label, which share its parent.
    for (wxWindow* child : dialog->filler_file_label->GetParent()->GetChildren()) {
        if (auto* button = dynamic_cast<wxButton*>(child);
            button && button->GetLabel().StartsWith("Select File")) {
            select = button;
        }
    }
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(pump_events_until(
        [&] { return shown(dialog->filler_file_label) == "File: 7_second_filler.mp3"; }));
    // Read after the default filler's name has appeared, so that the comparison below is made with
    // the values of a loaded filler.
    const std::string delay_shown = shown(dialog->delay_duration_label);
    click(select);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    settle();
    EXPECT_EQ(shown(dialog->filler_file_label), "File: 7_second_filler.mp3");
    EXPECT_EQ(shown(dialog->delay_duration_label), delay_shown);
    // Had the label shown a zero delay from the start, finding it unchanged would prove nothing
    // about the filler that is kept.
    EXPECT_NE(delay_shown, "Delay: 0.00 Seconds");
    click(dialog->save_button);
    EXPECT_TRUE(dialog && dialog->IsShown());
}

TEST_F(SettingsDialogTest, ADeviceThatVanishedWhileListedIsReportedAndTheDialogGoesOn) {
    run_pair("Cable Out", "Speakers");
    open_dialog();
    // Device 1 is "Mic". It vanishes after the lists were filled, so its entry is still there to
    // be picked and the failure comes when the stream is opened.
    audio->vanished.insert(1);
    pick(dialog->input_device_menu, "Mic [no signal]");
    ASSERT_TRUE(pump_events_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].title, "Audio Stream Error");
    click(dialog->mode_device);
    EXPECT_TRUE(dialog && dialog->IsShown());
}

TEST_F(SettingsDialogTest, NoEventReachesTheDialogOnceItIsDestroyed) {
    open_dialog();
    SettingsDialog* gone = dialog;
    wxCommandEvent press(wxEVT_BUTTON);
    gone->on_close(press);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(dialog);
    pump_events_for(600ms);  // two ticks' time: a post would reach freed memory
    EXPECT_FALSE(frame->session().signal_monitor->running());
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// Closed top-level windows stay in wxTopLevelWindows until an idle pass deletes them. Those
// already scheduled for it are skipped, so a dialog from an earlier run is not mistaken for the
// open one. Returns null when there is none.
SettingsDialog* open_settings_dialog() {
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<SettingsDialog*>(window);
            dialog && !wxTheApp->IsScheduledForDestruction(dialog)) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs the Settings button's modal dialog and, inside its modal loop once the
// first fill is done, `act` on it.
void run_settings_button(VelmoraFrame& frame, const std::function<void(SettingsDialog&)>& act) {
    // Posts itself again until the dialog exists, has done its first fill and runs modally, then
    // calls `act` once and stops. It captures local variables by reference, which works because
    // open_settings_window() does not return while the modal loop runs.
    std::function<void()> act_when_filled = [&] {
        SettingsDialog* shown = open_settings_dialog();
        if (shown && shown->_init_done && shown->IsModal()) {
            act(*shown);
            return;
        }
        frame.CallAfter(act_when_filled);
    };
    // Must be posted before the dialog opens: the next call blocks in the modal loop, and that
    // loop is what delivers the posted call.
    frame.CallAfter(act_when_filled);
    frame.open_settings_window();
}

TEST_F(SettingsDialogTest, TheSettingsButtonRunsAFreshModalDialogAndNothingOfItRemains) {
    // The second run would find anything the first left behind, such as a dialog still listed or a
    // monitor still running.
    for (int run = 0; run < 2; ++run) {
        bool closed = false;
        // Runs inside the modal loop: once the first fill is done, Esc's
        // Close ends the loop.
        run_settings_button(*frame, [&](SettingsDialog& shown) {
            EXPECT_TRUE(frame->session().signal_monitor->running());
            wxCommandEvent press(wxEVT_BUTTON, shown.close_button->GetId());
            shown.close_button->GetEventHandler()->ProcessEvent(press);
            closed = true;
        });
        EXPECT_TRUE(closed);
        // Lets the ended dialog be deleted, so that the search after it sees what really remains.
        wxTheApp->ProcessIdle();
        EXPECT_EQ(open_settings_dialog(), nullptr);
        EXPECT_FALSE(frame->session().signal_monitor->running());
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(SettingsDialogTest, ClosingTheMainWindowWhileSettingsIsOpenEndsTheDialogFirst) {
    bool closed = false;
    // The close box, or a signal to quit, while the dialog runs its modal loop.
    run_settings_button(*frame, [&](SettingsDialog&) {
        // Sent from inside the dialog's modal loop. That loop has to end before
        // open_settings_window() can return, so a main window that left the dialog open would keep
        // the test from reaching its checks.
        frame->Close();
        closed = true;
    });
    ASSERT_TRUE(closed);
    EXPECT_TRUE(window_gone()) << "the window stayed";
}

}  // namespace
}  // namespace velmora::testing
