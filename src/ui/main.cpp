// Tarnwick.exe: shows the main window and runs until it is closed. The
// program reads no command line and prints nothing.
#include <windows.h>

#include "ui/main_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    using namespace tarnwick::ui;
    showMainWindow();
    const int result = runMessageLoop();
    tearDownMainWindow();
    return result;
}
