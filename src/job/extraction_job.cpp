// The worker thread of one extraction and its start and end.
#include "job/extraction_job.h"

#include <vector>

#include "job/progress_display.h"
#include "present/status_texts.h"
#include "game/game_file.h"
#include "output/output_folder.h"
#include "reader/project_reader.h"
#include "text/name_decoder.h"
#include "walk/extract_resources.h"

namespace tarnwick::job {

namespace {

// Duplicates of the handles of the workers started and not yet seen to end,
// so that the program can wait for them at exit. The workers own and close
// their own handles; these are the UI thread's. Touched on the UI thread only.
std::vector<HANDLE> workersToAwait;

// The main window as the worker found it at its start: where progressSink
// hands the events.
thread_local HWND progressWindow = nullptr;
// Closes the duplicates of the workers that have ended.
void forgetEndedWorkers() {
    std::erase_if(workersToAwait, [](HANDLE worker) {
        if (WaitForSingleObject(worker, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(worker);
        return true;
    });
}

}  // namespace

bool startExtractionJob(ExtractionJob& job, JobView& view, const std::string& projectPath,
                        const std::string& outputFolder) {
    forgetEndedWorkers();
    resetProgressDisplay();
    job.view = &view;
    job.projectPath = projectPath;
    job.outputFolder = outputFolder;
    // Suspended, so that the handle is in the record before the worker takes a step.
    HANDLE thread = CreateThread(nullptr, 0, &runExtractionJob, &job, CREATE_SUSPENDED, nullptr);
    job.thread = thread;
    if (thread == nullptr) return false;
    HANDLE awaited = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &awaited, SYNCHRONIZE, FALSE, 0)) {
        workersToAwait.push_back(awaited);
    }
    ResumeThread(thread);
    return true;
}

DWORD WINAPI runExtractionJob(LPVOID parameter) {
    auto& job = *static_cast<ExtractionJob*>(parameter);
    // The UI thread does not replace these windows while a job runs.
    const JobWindows windows = job.view->jobWindows();
    {
        ProjectReader reader;
        HANDLE ownHandle = job.thread;
        OutputFolder output(job.outputFolder);
        // A project, or a compiled game (a file that starts as a Windows
        // program); a program that is no game this reader knows is refused
        // as a project of another version is: it is not damaged.
        GameData game;
        const OpenResult opened = openProjectOrGame(reader, job.projectPath, game);
        GameData* const gameRead = game.isGame() ? &game : nullptr;
        // From here on the record belongs to the next job.

        switch (opened) {
        case OpenOk:
            progressWindow = windows.main;
            {
                // Names become UTF-8 as the walk reads them, and UTF-16 for
                // the files and the rows: older projects' in the system's
                // code page, which Game Maker saved them in on this machine;
                // 8.1's are UTF-8 already (one that is not is read in that
                // code page too).
                text::NameDecoder names(text::defaultCodePage(), reader.version == Version810);
                ExtractResources(reader, output, nullptr, {.names = &names, .game = gameRead, .sink = &progressSink});
            }
            break;
        case OpenBadVersion: SetWindowTextA(windows.statusLine, StatusBadVersion); break;
        case OpenCorrupt: SetWindowTextA(windows.statusLine, StatusCorrupt); break;
        case OpenCannotRead: SetWindowTextA(windows.statusLine, StatusCannotRead); break;
        }

        // Once the main window is gone these calls fail and change nothing.
        EnableWindow(windows.extractButton, TRUE);
        EnableWindow(windows.selectButton, TRUE);
        EnableWindow(windows.openButton, TRUE);
        FlashWindow(windows.main, TRUE);
        CloseHandle(ownHandle);
    }  // the reader goes here, with the project's copy in memory
    return 0;
}

bool progressSink(std::int32_t kind, std::intptr_t argument, std::int32_t count) {
    ProgressEvent event{kind, argument, count, true};
    // A send to a window that has been destroyed answers 0 at once: the walk then stops.
    return SendMessageA(progressWindow, ProgressEventMessage, 0, reinterpret_cast<LPARAM>(&event)) == ProgressGoOn;
}

void waitForExtractionWorkers() {
    while (!workersToAwait.empty()) {
        // A worker may be waiting in SendMessageA for this thread: handle what
        // is sent here while waiting, or the two would wait on each other.
        const DWORD woken = MsgWaitForMultipleObjects(static_cast<DWORD>(workersToAwait.size()),
                                                      workersToAwait.data(), FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_FAILED) break;
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        forgetEndedWorkers();
    }
}

}  // namespace tarnwick::job
