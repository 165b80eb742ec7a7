// One extraction from the window: the record the Extract command fills, the
// worker thread that opens the project and walks it, and the progress display
// (the walk's sink) that turns events into log rows and status texts on the UI
// thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "job/job_view.h"

namespace tarnwick::job {

struct ExtractionJob {
    // The texts of the project and folder fields when "Extract!" was pressed,
    // at most 259 characters each (the fields' 260-character buffers).
    std::string projectPath;
    std::string outputFolder;
    // The worker thread; owned by the job and closed once, by the worker.
    HANDLE thread = nullptr;
    // The window the job reports to.
    JobView* view = nullptr;
};

// Starts one job on the UI thread: stores the view and the two paths in job, creates the
// worker suspended, stores its handle in job.thread and only then lets it run.
// Also keeps a duplicate of the handle, so that the program can wait for the
// worker at exit (waitForExtractionWorkers). Returns true when the worker runs;
// false when the thread could not be created (nothing runs, job.thread is null).
bool startExtractionJob(ExtractionJob& job, JobView& view, const std::string& projectPath,
                        const std::string& outputFolder);

// The whole life of the worker thread; parameter: the ExtractionJob's address.
// Opens the project, walks it with progressSink installed (the display shows
// how the walk ended), shows a failed open, then enables "Extract!", "Select" and
// "Open" (in that order), flashes the main window, closes its own thread
// handle and destroys its reader. Reads the job record only at its start.
// Returns 0.
DWORD WINAPI runExtractionJob(LPVOID job);

// The walk's sink. Hands each event synchronously to the UI thread (the main
// window's ProgressEventMessage) and returns its answer: true to go on; false
// after a corrupt block, or when the main window no longer exists.
bool progressSink(std::int32_t kind, std::intptr_t argument, std::int32_t count);

// Waits until every worker started by startExtractionJob has ended, handling
// the messages sent to this thread meanwhile (a worker may be waiting on one),
// and closes the duplicates. Called on the UI thread after the message loop,
// and before anything the workers use is destroyed.
void waitForExtractionWorkers();

}  // namespace tarnwick::job
