// START DELAY and DUMP on the main window: the engine's refusals, the two big
// buttons following the engine, the dual-Ctrl hotkey and the Audit Trail file
// that every DUMP leaves.
#include <algorithm>
#include <functional>

#include "app/exit_signals.h"
#include "app/window/delay_fixture.h"
#include "dialogs/modal_test_support.h"

namespace velmora::testing {
namespace {

struct Refusal {
    const char* name;
    bool with_filler;
    const char* message;
};

// Without a stream the engine has no delay line; the filler is checked first.
TEST_F(WindowTest, StartDelayRefusalsShowTheCannotStartDelayBoxAndChangeNothing) {
    finish_startup();
    TempFolder temp;
    const std::string filler = temp / "filler.wav";
    write_wav(filler, 4410, 2, 44100, [](int f, int) { return sine_sample(f, 440, 44100); });
    const Refusal cases[] = {
        {"no filler", false, "No filler audio file is loaded."},
        {"filler but no delay line", true, "Delay buffer is not ready. Check audio settings."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        frame->session().filler_audio_data.reset();
        frame->session().DELAY_SECONDS = 0.0;
        if (c.with_filler) {
            frame->load_filler_file(filler);
        }
        const std::string status_before = status();
        boxes.clear();
        frame->on_start_delay_clicked();
        settle();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].title, "Cannot Start Delay");
        EXPECT_EQ(boxes[0].style, wxOK | wxICON_WARNING);
        EXPECT_EQ(status(), status_before);
        EXPECT_FALSE(frame->animated_delay_button->is_animation_active());
        EXPECT_FALSE(frame->dump_button->is_armed());
    }
}

TEST_F(DelayTest, StartDelayShowsTheDelayAndArmsDumpAtOnce) {
    frame->on_start_delay_clicked();
    EXPECT_EQ(status(), "Fading to 0.25s delay...");
    EXPECT_TRUE(frame->animated_delay_button->is_animation_active());
    EXPECT_DOUBLE_EQ(frame->animated_delay_button->get_display_duration(), FILLER_SECONDS);
    EXPECT_TRUE(frame->dump_button->is_armed()) << "armed while the live audio still fades out";
    EXPECT_TRUE(frame->_delay_can_dump());

    // A second command while the engine is busy shows nothing at all.
    frame->on_start_delay_clicked();
    settle();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(status(), "Fading to 0.25s delay...");
    EXPECT_TRUE(frame->dump_button->is_armed());
}

TEST_F(DelayTest, DumpInPassthroughDoesNothingAtAll) {
    const std::string status_before = status();
    frame->on_dump_clicked();
    frame->_on_global_dump();
    pump_events_for(200ms);
    EXPECT_EQ(status(), status_before);
    EXPECT_TRUE(audit_entries().empty());
    EXPECT_TRUE(new_messages().empty()) << new_messages().front();
}

TEST_F(DelayTest, DumpWhileFadingOutReturnsAtOnceAndSavesTheAuditTrail) {
    play(2.0);
    frame->on_start_delay_clicked();
    play(0.3);
    frame->on_dump_clicked();
    EXPECT_FALSE(frame->_delay_can_dump()) << "back to live at once";
    settle();
    EXPECT_TRUE(shows_dump_text("DUMP! Returned to real-time.")) << status();
    EXPECT_FALSE(frame->dump_button->is_armed());
    EXPECT_FALSE(frame->animated_delay_button->is_animation_active());

    ASSERT_TRUE(wait_for_audit_status());
    const std::string shown = status();
    ASSERT_EQ(shown.rfind("Audit Trail saved: DUMP_", 0), 0u) << shown;
    const std::string name = shown.substr(std::string("Audit Trail saved: ").size());
    EXPECT_EQ(name.size(), std::string("DUMP_20250131_142501.wav").size());
    EXPECT_EQ(audit_entries(), std::vector<std::string>{name}) << "no temporary file is left";
    EXPECT_EQ(log.count("Audit Trail saved: " + (audit_folder.path() / name).string()), 1u);

    const WavFile wav = read_wav(audit_folder.path() / name);
    EXPECT_EQ(wav.info.samplerate, 44100);
    EXPECT_EQ(wav.info.channels, 2);
    EXPECT_EQ(wav.info.frames, 60 * 44100);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 2.3 s were recorded: silence first, the input last.
    EXPECT_NEAR(tail_rms(wav, 2.0), INPUT_AMPLITUDE / std::sqrt(2.0), 0.01);
    EXPECT_EQ(wav.raw[0], 0);
}

TEST_F(DelayTest, DumpFromTheRunningDelayCrossfadesBackAndRecordsUpToTheDump) {
    enter_delay();
    ASSERT_TRUE(frame->dump_button->is_armed());
    play(0.5, 0.5f);  // the last half second before the DUMP is louder
    frame->on_dump_clicked();
    settle();
    EXPECT_TRUE(shows_dump_text("DUMP! Returning to real-time...")) << status();
    EXPECT_FALSE(frame->dump_button->is_armed());
    EXPECT_FALSE(frame->animated_delay_button->is_animation_active());
    ASSERT_TRUE(wait_for_audit_status());
    ASSERT_EQ(audit_entries().size(), 1u);
    const WavFile wav = read_wav(audit_folder.path() / audit_entries()[0]);
    EXPECT_NEAR(tail_rms(wav, 0.45), 0.5 / std::sqrt(2.0), 0.01);
}

// Two DUMPs within one second would share a file name: both recordings stay,
// each whole, the later one under the next free name.
TEST_F(DelayTest, TwoDumpsInOneSecondKeepBothRecordings) {
    play(1.0, 0.1f);
    frame->on_start_delay_clicked();
    frame->on_dump_clicked();  // while fading out: back to live at once
    play(0.5, 0.8f);           // only the later recording ends loud
    frame->on_start_delay_clicked();
    frame->on_dump_clicked();
    ASSERT_TRUE(pump_events_until([&] { return log.count("Audit Trail saved: ") == 2; }, 15s));
    const auto entries = audit_entries();
    ASSERT_EQ(entries.size(), 2u);
    std::vector<double> tails;
    for (const std::string& entry : entries) {
        const WavFile wav = read_wav(audit_folder.path() / entry);
        EXPECT_EQ(wav.info.frames, 60 * 44100) << entry;
        tails.push_back(tail_rms(wav, 0.45));
    }
    std::sort(tails.begin(), tails.end());
    EXPECT_NEAR(tails[0], 0.1 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(tails[1], 0.8 / std::sqrt(2.0), 0.01);
}

TEST_F(DelayTest, TheDualCtrlHotkeyDumpsOnceAndSaysSo) {
    frame->_on_global_dump();
    settle();
    EXPECT_EQ(log.count("DUMP triggered by Left Ctrl + Right Ctrl"), 0u)
        << "nothing to dump, nothing logged";

    enter_delay();
    // The chord fires on the hotkey's thread, which only posts to the window.
    frame->_on_global_dump();
    EXPECT_TRUE(frame->_delay_can_dump()) << "nothing happens before the GUI thread runs";
    frame->_on_global_dump();  // a second post finds nothing left to dump
    settle();
    EXPECT_FALSE(frame->_delay_can_dump());
    EXPECT_EQ(log.count("DUMP triggered by Left Ctrl + Right Ctrl"), 1u);
    ASSERT_TRUE(wait_for_audit_status());
    EXPECT_EQ(audit_entries().size(), 1u);
}

struct BadFolder {
    const char* name;
    // Makes the folder unusable; false when this system does not allow it.
    std::function<bool(const fs::path&, TmpfsMount&)> spoil;
};

TEST_F(DelayTest, AnUnusableAuditTrailFolderShowsTheErrorAndLeavesNoPartialFile) {
    const BadFolder cases[] = {
        {"a file in place of the folder",
         [](const fs::path& folder, TmpfsMount&) {
             write_text(folder.string(), "not a folder");
             return true;
         }},
        // Room for the header but not for 60 seconds of audio.
        {"a full disk",
         [](const fs::path& folder, TmpfsMount& mount) { return mount.mount(folder, "size=1m"); }},
    };
    int round = 0;
    for (const BadFolder& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.path() / ("audit" + std::to_string(round++));
        TmpfsMount mount;
        if (!c.spoil(folder, mount)) {
            std::cout << "[ skipped  ] " << c.name << ": not permitted here\n";
            continue;
        }
        frame->session().audit_trail_folder = folder.string();
        mark_log();
        enter_delay();
        frame->on_dump_clicked();
        ASSERT_TRUE(wait_for_audit_status());
        EXPECT_EQ(status(), "Error saving Audit Trail file.");
        EXPECT_EQ(count_new("Audit Trail save failed"), 1u);
        if (fs::is_directory(folder)) {
            EXPECT_TRUE(fs::is_empty(folder)) << "a partial file was left behind";
        }
        play(FADE_DURATION + 0.1);  // the return to live ends before the next round
        settle();
        // The end of the crossfade does not wipe the failure off the screen.
        EXPECT_EQ(status(), "Error saving Audit Trail file.");
    }
}

TEST_F(DelayTest, AnAuditTrailFailureStaysOnScreenUntilTheOperatorActs) {
    const fs::path not_a_folder = temp.path() / "file";
    write_text(not_a_folder.string(), "not a folder");
    frame->session().audit_trail_folder = not_a_folder.string();
    const std::string failed = "Error saving Audit Trail file.";
    struct Case {
        const char* action;
        std::function<void()> act;
        bool failure_stays;  // over the end of the crossfade back to live
    };
    const Case cases[] = {
        {"none", [] {}, true},
        {"START DELAY", [&] { frame->on_start_delay_clicked(); }, false},
        {"DUMP", [&] { frame->on_dump_clicked(); }, false},
        {"Settings",
         [&] {
             velmora::testing::while_modal([&] { frame->open_settings_window(); },
                                           [](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        enter_delay();
        frame->on_dump_clicked();
        ASSERT_TRUE(wait_for_audit_status());
        ASSERT_EQ(status(), failed);
        c.act();
        play(FADE_DURATION + 0.1);  // the crossfade ends and says so
        settle();
        EXPECT_EQ(status() == failed, c.failure_stays) << status();
    }
}

TEST(ExitSignals, EachOfTheThreeIsNotedOnceAndNothingElseIs) {
    ExitSignalWatch watch([](int) {});
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(take_exit_signal(), signal);
        EXPECT_EQ(take_exit_signal(), 0);
    }
}

// Logout, shutdown or Ctrl+C right after a DUMP: the program closes as by its
// close box, and neither the recording nor the settings are lost.
TEST_F(DelayTest, AnExitSignalClosesLikeTheCloseBox) {
    ExitSignalWatch watch([this](int) { frame->Close(); }, 10);
    enter_delay();
    frame->on_dump_clicked();
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(pump_events_until([&] { return !frame; }));
    EXPECT_EQ(audio->open_streams(), 0);
    const auto entries = audit_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(read_wav(audit_folder.path() / entries[0]).info.frames, 60 * 44100);
    EXPECT_NE(read_settings().find("input_device=In\n"), std::string::npos);
}

TEST_F(DelayTest, ClosingWaitsForAnAuditTrailStillBeingWritten) {
    enter_delay();
    frame->on_dump_clicked();
    frame->Close();
    // No event has been handled since the DUMP: whatever the file is now, the
    // close left it.
    const auto entries = audit_entries();
    ASSERT_EQ(entries.size(), 1u) << "the write was cut off or its temporary file left";
    EXPECT_EQ(read_wav(audit_folder.path() / entries[0]).info.frames, 60 * 44100);
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(frame);
}

}  // namespace
}  // namespace velmora::testing
