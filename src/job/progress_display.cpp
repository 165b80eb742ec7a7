// The progress display: each walk event, handed over to the UI thread, becomes
// a log row or a status text, and a corrupt block stops the walk.
#include "job/progress_display.h"

#include <string>

#include "job/status_texts.h"
#include "reader/project_reader.h"
#include "walk/extraction_events.h"

namespace tarnwick::job {

namespace {

// What the display remembers of the running job, on the UI thread only: the
// files that could not be written, and whether the resource whose row comes
// next lost one of its files.
struct NotWrittenTally {
    int files = 0;
    bool pendingRow = false;
};
NotWrittenTally notWritten;

// Sets the status text, reads it back and adds the count line below it.
void showFinished(HWND statusLine, const char* firstLine, const std::string& countLine) {
    SetWindowTextA(statusLine, firstLine);
    char shown[256] = {};
    GetWindowTextA(statusLine, shown, sizeof shown);
    const std::string composed = std::string(shown) + "\n" + countLine;
    SetWindowTextA(statusLine, composed.c_str());
}

void showCompleted(HWND statusLine, std::int32_t filesWritten) {
    const std::string written = "Extracted " + std::to_string(filesWritten) + " files";
    if (notWritten.files == 0) {
        showFinished(statusLine, StatusFinished, written + ".");
    } else {
        showFinished(statusLine, StatusFinishedWithErrors,
                     written + ", " + std::to_string(notWritten.files) + " could not be written.");
    }
}

}  // namespace

void resetProgressDisplay() { notWritten = NotWrittenTally{}; }

LRESULT handleProgressEvent(JobView& view, const ProgressEvent& event) {
    const HWND statusLine = view.jobWindows().statusLine;
    switch (event.kind) {
    case EventFinished:
        if (event.argument != FinishedComplete) {
            SetWindowTextA(statusLine, StatusCorrupt);
        } else {
            showCompleted(statusLine, event.count);
        }
        return ProgressGoOn;
    case EventSection:
        view.addLogRow(sectionHeaderText(static_cast<std::int32_t>(event.argument)), true, false);
        return ProgressGoOn;
    case EventBlockDone:
        if (event.argument == BlockCorrupt) return ProgressStop;
        if (event.argument == BlockCannotWrite) {
            ++notWritten.files;
            notWritten.pendingRow = true;
        }
        return ProgressGoOn;
    case EventItem: {
        const auto* label = reinterpret_cast<const char*>(event.argument);
        if (!notWritten.pendingRow) {
            view.addLogRow(label, false, event.utf8);
        } else {
            notWritten.pendingRow = false;
            const std::string row = std::string(label != nullptr ? label : "") + NotWrittenSuffix;
            view.addLogRow(row.c_str(), false, event.utf8);
        }
        return ProgressGoOn;
    }
    default:
        return ProgressGoOn;
    }
}

}  // namespace tarnwick::job
