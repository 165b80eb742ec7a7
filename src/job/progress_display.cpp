// The progress display: each walk event, handed over to the UI thread, becomes
// a log row or a status text by the rules of present/event_presenter.h, and a
// corrupt block stops the walk.
#include "job/progress_display.h"

#include <string>

#include "present/event_presenter.h"

namespace tarnwick::job {

namespace {

// What the display remembers of the running job, on the UI thread only.
EventPresenter presenter;

// Sets the status text, reads it back and adds the count line below it.
void showFinished(HWND statusLine, const char* firstLine, const std::string& countLine) {
    SetWindowTextA(statusLine, firstLine);
    char shown[256] = {};
    GetWindowTextA(statusLine, shown, sizeof shown);
    const std::string composed = std::string(shown) + "\n" + countLine;
    SetWindowTextA(statusLine, composed.c_str());
}

}  // namespace

void resetProgressDisplay() { presenter = EventPresenter{}; }

LRESULT handleProgressEvent(JobView& view, const ProgressEvent& event) {
    const Presented shown = presenter.present(event.kind, event.argument, event.count);
    switch (shown.shows) {
    case Presented::Shows::Nothing: break;
    case Presented::Shows::SectionRow: view.addLogRow(shown.text.c_str(), true, false); break;
    case Presented::Shows::ResourceRow: view.addLogRow(shown.text.c_str(), false, event.utf8); break;
    case Presented::Shows::Status: {
        const HWND statusLine = view.jobWindows().statusLine;
        if (shown.secondLine.empty()) {
            SetWindowTextA(statusLine, shown.text.c_str());
        } else {
            showFinished(statusLine, shown.text.c_str(), shown.secondLine);
        }
        break;
    }
    }
    return shown.stop ? ProgressStop : ProgressGoOn;
}

}  // namespace tarnwick::job
