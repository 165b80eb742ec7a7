// The UI-thread side of the progress hand-over: the private message by which
// progressSink hands each walk event to the main window, and its handling.
#pragma once

#include <windows.h>

#include <cstdint>

#include "job/job_view.h"

namespace tarnwick::job {

// Sent with SendMessageA to the main window: wParam 0, lParam the address of a
// ProgressEvent that lives for the call.
inline constexpr UINT ProgressEventMessage = WM_APP + 1;

struct ProgressEvent {
    std::int32_t kind;
    std::intptr_t argument;
    std::int32_t count;
    bool utf8 = false;  // an EventItem's label is UTF-8 (a decoded name), not in the system's code page
};

// The message's result. SendMessageA answers 0 when the main window is gone,
// so 0 is never a handled answer: it means "stop, and show nothing".
enum ProgressAnswer : LRESULT {
    ProgressWindowGone = 0,
    ProgressGoOn = 1,
    ProgressStop = 2,  // a corrupt block: the walk ends here
};

// Forgets what the display remembers of the last job (files not written, a
// row pending its suffix). Called on the UI thread when a job is started.
void resetProgressDisplay();

// Handles one event on the UI thread: adds log rows to view, sets status texts
// (at a corrupt block, that the file is corrupted), and answers ProgressGoOn
// or ProgressStop.
LRESULT handleProgressEvent(JobView& view, const ProgressEvent& event);

}  // namespace tarnwick::job
