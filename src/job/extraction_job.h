// The record of one extraction: what the Extract command hands to the worker
// thread. The worker routine that reads it comes with the job itself.
#pragma once

#include <windows.h>

#include <string>

namespace tarnwick::job {

struct ExtractionJob {
    // The texts of the project and folder fields when "Extract!" was pressed,
    // at most 259 characters each (the fields' 260-character buffers).
    std::string projectPath;
    std::string outputFolder;
    // The worker thread; owned by the job and closed once, by the worker.
    HANDLE thread = nullptr;
};

}  // namespace tarnwick::job
