// Tarnwick.exe: shows the main window and runs until it is closed. The
// program reads no command line and prints nothing.
#include <windows.h>

#include "job/extraction_job.h"
#include "ui/main_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    using namespace tarnwick::ui;
    showMainWindow();
    const int result = runMessageLoop();
    // A job still running when the window was closed stops at its next event
    // (the hand-over finds no window); it must end before its windows' objects go.
    tarnwick::job::waitForExtractionWorkers();
    tearDownMainWindow();
    return result;
}
