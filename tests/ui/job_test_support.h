// Shared by the command and extraction tests: temporary folders (the tests'
// own), answers for the two system dialogs, waiting for a job by handling messages, and reading
// back what the window shows.
#pragma once

#include <windows.h>

#include <shlwapi.h>

#include <doctest/doctest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "job/extraction_job.h"
#include "present/status_texts.h"
#include "project_writer.h"
#include "temp_folder.h"
#include "ui/commands.h"
#include "ui/main_window.h"
#include "window_test_support.h"

namespace tarnwick::ui::test {

namespace fs = std::filesystem;

using fixture::TempFolder;

// What the fake dialogs were asked and what they answer. One test at a time.
struct DialogScript {
    // File dialog: the request as it came (pointers copied before answering).
    int openCalls = 0;
    OPENFILENAMEA openRequest{};
    std::string filterSeen;   // the filter list, all pairs and the final empty string
    std::string bufferSeen;   // the file buffer's text when the dialog opened
    std::string chosenFile;   // empty: the user cancels
    // Folder browser.
    int browseCalls = 0;
    BROWSEINFOA browseRequest{};
    std::string titleSeen;
    std::string chosenFolder;  // empty: the user cancels
    PIDLIST_ABSOLUTE folderHandedOut = nullptr;  // the item list the browser answered
};

inline DialogScript& dialogScript() {
    static DialogScript script;
    return script;
}

inline BOOL WINAPI fakeOpenFile(OPENFILENAMEA* request) {
    DialogScript& script = dialogScript();
    ++script.openCalls;
    script.openRequest = *request;
    script.filterSeen.clear();
    for (const char* p = request->lpstrFilter; p != nullptr; p += std::strlen(p) + 1) {
        script.filterSeen.append(p).push_back('|');
        if (*p == '\0') break;
    }
    script.bufferSeen = request->lpstrFile;
    if (script.chosenFile.empty()) return FALSE;
    lstrcpynA(request->lpstrFile, script.chosenFile.c_str(), static_cast<int>(request->nMaxFile));
    return TRUE;
}

inline PIDLIST_ABSOLUTE WINAPI fakeBrowseForFolder(BROWSEINFOA* request) {
    DialogScript& script = dialogScript();
    ++script.browseCalls;
    script.browseRequest = *request;
    script.titleSeen = request->lpszTitle != nullptr ? request->lpszTitle : "";
    if (script.chosenFolder.empty()) return nullptr;
    // An item list made by the shell, as the browser would hand one back.
    script.folderHandedOut = ILCreateFromPathA(script.chosenFolder.c_str());
    return script.folderHandedOut;
}

// Replaces the system dialogs with the script for one test.
struct ScriptedDialogs {
    ScriptedDialogs() : saved(shellDialogs) {
        dialogScript() = DialogScript{};
        shellDialogs = ShellDialogs{&fakeOpenFile, &fakeBrowseForFolder};
    }
    ~ScriptedDialogs() { shellDialogs = saved; }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;
    ShellDialogs saved;
};

// The main window shown, with scripted dialogs.
struct CommandWindow : ShownMainWindow, ScriptedDialogs {};

inline std::string textOf(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}
inline std::string statusText() { return textOf(mainWindow.statusLine.handle); }

inline void click(Control& button) { SendMessageA(button.handle, BM_CLICK, 0, 0); }

// Open with the dialog answering path.
inline void openProject(const std::string& path) {
    dialogScript().chosenFile = path;
    click(mainWindow.openButton);
}

// Enabled state of Open, Select, Extract.
struct Buttons {
    bool open, select, extract;
    bool operator==(const Buttons&) const = default;
};
inline Buttons buttons() {
    return {IsWindowEnabled(mainWindow.openButton.handle) != FALSE,
            IsWindowEnabled(mainWindow.selectButton.handle) != FALSE,
            IsWindowEnabled(mainWindow.extractButton.handle) != FALSE};
}
inline doctest::String toString(const Buttons& b) {
    return (std::string("{open ") + (b.open ? "on" : "off") + ", select " + (b.select ? "on" : "off") +
            ", extract " + (b.extract ? "on" : "off") + "}")
        .c_str();
}
inline constexpr Buttons AllEnabled{true, true, true};
inline constexpr Buttons AllDisabled{false, false, false};

// Handles this thread's messages (the worker's hand-overs and window calls)
// until pred() holds; false when it never did within the cap. The cap is on
// rounds, not on time.
template <typename Predicate>
bool pumpUntil(Predicate&& pred) {
    for (int round = 0; round < 200000; ++round) {
        if (pred()) return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return pred();
}

// Handles messages until the job has given the buttons back, then waits for
// the worker to end: a job that never ends fails the test.
inline void finishJob() {
    REQUIRE_MESSAGE(pumpUntil([] { return buttons() == AllEnabled; }), "the job did not give the buttons back");
    job::waitForExtractionWorkers();
}

// Runs one job through the window on project into folder and waits for its end.
inline void runJob(const std::string& project, const std::string& folder) {
    SetWindowTextA(mainWindow.projectField.handle, project.c_str());
    SetWindowTextA(mainWindow.folderField.handle, folder.c_str());
    EnableWindow(mainWindow.extractButton.handle, TRUE);
    click(mainWindow.extractButton);
    REQUIRE(statusText() == StatusExtracting);
    finishJob();
}

// The log list as rows: "# text" for a header, "text" for a plain row.
inline std::vector<std::string> rows() {
    std::vector<std::string> shown;
    for (const LogEntry& entry : mainWindow.logList.entries) {
        std::string row = entry.header ? "# " : "";
        shown.push_back(row.append(entry.text));
    }
    CHECK(SendMessageA(mainWindow.logList.handle, LB_GETCOUNT, 0, 0) == static_cast<LRESULT>(shown.size()));
    return shown;
}

inline int filesIn(const std::string& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) ++count;
    return count;
}

inline void writeProject(const std::string& path, const fixture::ProjectDescription& description) {
    REQUIRE(fixture::writeFile(path, fixture::buildProject(description)));
}

}  // namespace tarnwick::ui::test
