// What the extraction job needs of the window it reports to. The job declares
// it and the window implements it, so the job depends on no window code.
#pragma once

#include <windows.h>

namespace tarnwick::job {

// The windows a worker changes itself: the status text, the three buttons
// (enabled in the order Extract, Select, Open) and the main window's flash.
// The worker takes them once at its start and calls the window system with
// them directly; such calls are safe from any thread and fail harmlessly
// once the window is gone.
struct JobWindows {
    HWND main = nullptr;
    HWND statusLine = nullptr;
    HWND openButton = nullptr;
    HWND selectButton = nullptr;
    HWND extractButton = nullptr;
};

class JobView {
public:
    // The windows above, as they are now. Called by a worker at its start.
    virtual JobWindows jobWindows() const = 0;
    // Adds a row to the log list: a section header (grey) or a resource row.
    // The text is copied; it is UTF-8 when utf8 is set (8.1 names), otherwise
    // in the system's code page. UI thread only.
    virtual void addLogRow(const char* text, bool header, bool utf8) = 0;

protected:
    ~JobView() = default;
};

}  // namespace tarnwick::job
