// The program's entry: log set-up, the toolkit application, the check that no
// other copy runs, the main window, the application-wide key hook, the splash
// screen and the event loop, all under one guard whose failure path writes the
// crash log and shows the "Fatal Error" box.
#pragma once

#include <wx/app.h>
#include <wx/splash.h>

namespace velmora {

class VelmoraApp : public wxApp {
  public:
    // The entry builds the windows itself, inside its guard.
    bool OnInit() override { return true; }
    // An error that escapes an event handler, a timer or a deferred call: its
    // report goes to the standard error stream (the log) and the loop goes on.
    bool OnExceptionInMainLoop() override;
};

// Shows the main window, then destroys the splash screen if it still exists
// (a click closes the splash screen by itself).
void show_main_frame(wxFrame* frame, wxSplashScreen* splash);

// The title of the box that a second copy shows before it closes, and its exit status.
inline constexpr const char* ALREADY_RUNNING_CAPTION = "Velmora already running";
inline constexpr int ALREADY_RUNNING_STATUS = 2;

// Runs the program; returns the exit status: 0 after the main window closed,
// 1 after the crash path, ALREADY_RUNNING_STATUS when another copy runs.
int run_velmora(int argc, char** argv);

}  // namespace velmora
