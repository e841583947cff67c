#include "app/velmora_app.h"

#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/crash_log.h"
#include "app/exit_signals.h"
#include "app/resource_paths.h"
#include "app/splash.h"
#include "app/velmora.h"
#include "platform/instance_lock.h"
#include "session/app_constants.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

// Owns the toolkit's start and end, so the crash path can still show its box
// while the toolkit runs and the toolkit ends after it.
class Toolkit {
  public:
    Toolkit() = default;
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;
    ~Toolkit() {
        if (started_) {
            wxEntryCleanup();
        }
    }

    void start(int& argc, char** argv) {
        // The toolkit owns and deletes the application object it is handed.
        wxApp::SetInstance(new VelmoraApp);
        if (!wxEntryStart(argc, argv)) {
            throw std::runtime_error(
                "The window toolkit could not start (is a display available?)");
        }
        started_ = true;
        if (!wxTheApp->CallOnInit()) {
            throw std::runtime_error("The window toolkit could not initialise the application");
        }
    }
    bool started() const { return started_; }

  private:
    bool started_ = false;
};

int crash_path(bool toolkit_started) {
    const std::string report = current_error_report();
    const std::string message = current_error_message();
    try {
        app_log().exception("Fatal error");
    } catch (...) {
        // The crash log below still records the failure.
    }
    const std::string crash_log_path = _write_crash_log(report);
    if (toolkit_started) {
        try {
            wxMessageBox(wxString::FromUTF8(fatal_error_message(message, crash_log_path)),
                         "Fatal Error", wxOK | wxICON_ERROR);
        } catch (...) {
            // The box is a courtesy; the report is in the crash log.
        }
    }
    std::cerr << report;
    std::cerr.flush();
    return 1;
}

// The lock of the running copy. When no lock can be made the program still
// runs: a station must be able to go on air.
platform::InstanceLock take_instance_lock() {
    platform::InstanceLock lock = [] {
        try {
            return platform::InstanceLock::try_take(platform::InstanceLock::user_file());
        } catch (const std::exception& e) {
            return platform::InstanceLock::unavailable(e.what());
        }
    }();
    if (lock.state() == platform::InstanceLock::State::unavailable) {
        app_log().warning("No check for another running copy: %s", lock.error());
    }
    return lock;
}

std::string already_running_message(const platform::InstanceLock& lock) {
    std::string message = "Velmora is already running";
    if (lock.holder()) {
        message += " (process " + std::to_string(*lock.holder()) + ")";
    }
    return message +
           ". Only one copy can run at a time: a second one would play the live input "
           "into the same output as the first one's delay.";
}

}  // namespace

bool VelmoraApp::OnExceptionInMainLoop() {
    std::cerr << current_error_report();
    std::cerr.flush();
    return true;
}

void show_main_frame(wxFrame* frame, wxSplashScreen* splash) {
    wxWeakRef<wxSplashScreen> splash_ref(splash);
    frame->Show();
    if (splash_ref) {
        splash_ref->Destroy();
    }
}

int run_velmora(int argc, char** argv) {
    Toolkit toolkit;
    // Live until the event loop ends: the timers must not outlive their handlers.
    std::unique_ptr<wxTimer> splash_timer;
    std::unique_ptr<ExitSignalWatch> exit_signals;
    try {
        setup_app_logging();
        toolkit.start(argc, argv);
        const platform::InstanceLock instance = take_instance_lock();
        if (instance.state() == platform::InstanceLock::State::taken) {
            const std::string message = already_running_message(instance);
            app_log().error("%s", message);
            // The log lives in this process only: say it where a launcher sees it too.
            std::fprintf(stderr, "%s\n", message.c_str());
            wxMessageBox(wxString::FromUTF8(message), ALREADY_RUNNING_CAPTION, wxOK | wxICON_ERROR);
            return ALREADY_RUNNING_STATUS;
        }

        auto* frame = new VelmoraFrame(nullptr, "Velmora");  // the toolkit owns top-level windows
        wxTheApp->Bind(wxEVT_CHAR_HOOK, &VelmoraFrame::on_char_hook, frame);
        exit_signals = std::make_unique<ExitSignalWatch>(
            [frame_ref = wxWeakRef<VelmoraFrame>(frame)](int signal) {
                app_log().info("Signal %s received: closing", signal);
                if (frame_ref) {
                    frame_ref->Close();
                }
                // The splash screen, if still up, must not keep the loop alive.
                wxTheApp->ExitMainLoop();
            });

        const wxBitmap bitmap = prepare_splash_bitmap(_resource_dir());
        if (bitmap.IsOk()) {
            auto* splash = new wxSplashScreen(
                bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 0, nullptr, wxID_ANY,
                wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
            wxWeakRef<wxSplashScreen> splash_ref(splash);
            wxTheApp->CallAfter([splash_ref] {
                if (splash_ref) {
                    splash_ref->Show();
                }
            });
            splash_timer = std::make_unique<wxTimer>(wxTheApp);
            wxTheApp->Bind(
                wxEVT_TIMER,
                [frame_ref = wxWeakRef<VelmoraFrame>(frame), splash_ref](wxTimerEvent&) {
                    if (frame_ref) {
                        show_main_frame(frame_ref.get(), splash_ref.get());
                    }
                },
                splash_timer->GetId());
            splash_timer->StartOnce(SPLASH_DISPLAY_TIME_MS);
        } else {
            show_main_frame(frame, nullptr);
        }

        wxTheApp->OnRun();
        return 0;
    } catch (...) {
        return crash_path(toolkit.started());
    }
}

}  // namespace velmora
