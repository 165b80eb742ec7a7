// Files dropped on the main window: the window sends itself WM_DROPFILES with
// a drop handle made as the shell makes one, and the test checks what is taken
// (the same as Open with that file), what is passed over, that a drop during a
// job is ignored, and that every drop is finished.
#include <windows.h>

#include <shlobj.h>

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

#include "job_test_support.h"
#include "present/status_texts.h"
#include "system_call_hook.h"

namespace tarnwick::ui::test {
namespace {

// A drop handle as the shell hands one to a window: a DROPFILES header and the
// ANSI paths after it, each ending with a zero, and an empty one ending the list.
HDROP shellDrop(const std::vector<std::string>& paths) {
    std::size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& path : paths) size += path.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND | GMEM_SHARE, size);  // zeroed: the terminators are there
    REQUIRE(memory != nullptr);
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    char* list = reinterpret_cast<char*>(header) + sizeof(DROPFILES);
    for (const std::string& path : paths) {
        std::memcpy(list, path.data(), path.size());
        list += path.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

std::vector<HDROP> dropsFinished;
decltype(&DragFinish) systemDragFinish = nullptr;

void WINAPI seeDragFinish(HDROP drop) {
    dropsFinished.push_back(drop);
    systemDragFinish(drop);
}

// The main window with scripted dialogs, and DragFinish seen.
struct DropWindow : CommandWindow {
    SystemCallHook dragFinish{"SHELL32.dll", "DragFinish", &seeDragFinish, &systemDragFinish};
};

// Drops the paths on the main window; the window must finish the drop once,
// whatever it does with it.
void dropOnWindow(const std::vector<std::string>& paths) {
    HDROP drop = shellDrop(paths);
    dropsFinished.clear();
    SendMessageA(mainWindow.handle, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    CHECK_MESSAGE(dropsFinished == std::vector<HDROP>{drop}, "DragFinish calls: " << dropsFinished.size());
}

// Everything of the window that choosing a project could change.
struct Shown {
    std::string project, folder, status;
    Buttons buttons;
    std::vector<std::string> rows;
    bool operator==(const Shown&) const = default;
};
Shown shown() {
    return {textOf(mainWindow.projectField.handle), textOf(mainWindow.folderField.handle), statusText(), buttons(),
            rows()};
}
doctest::String toString(const Shown& s) {
    std::string text = "{project " + s.project + ", folder " + s.folder + ", status " + s.status + ", " +
                       toString(s.buttons).c_str() + ", rows";
    for (const std::string& row : s.rows) text += " " + row;
    return (text + "}").c_str();
}

// The window as start-up shows it, with a row left from an earlier job.
void backToStart() {
    SetWindowTextA(mainWindow.projectField.handle, "GM project from which extract the resources");
    SetWindowTextA(mainWindow.folderField.handle, "Directory where the resources will be saved");
    SetWindowTextA(mainWindow.statusLine.handle, StatusIntro);
    EnableWindow(mainWindow.extractButton.handle, FALSE);
    mainWindow.logList.clear();
    mainWindow.logList.addRow("from before", false);
}

TEST_CASE_FIXTURE(DropWindow, "a drop takes the first dropped file as Open takes a chosen one, and nothing else") {
    CHECK((GetWindowLongA(mainWindow.handle, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0);

    TempFolder temp;
    const std::string game = temp / "game.gm6";
    const std::string second = temp / "second.gmk";
    const std::string program = temp / "shooter.exe";  // a game: taken as a project is
    const std::string folder = temp / "folder.d";  // a folder would get a proposal too
    for (const std::string& file : {game, second, program}) REQUIRE(fixture::writeFile(file, {1}));
    REQUIRE(CreateDirectoryA(folder.c_str(), nullptr));
    // The longest path the fields hold (259 characters) names a file; the same
    // path with an extension added does not fit, and cut to 259 characters it
    // would name that file.
    const std::string longest = temp / std::string(PathBufferSize - 2 - temp.path.string().size(), 'n');
    REQUIRE(longest.size() == PathBufferSize - 1);
    REQUIRE(fixture::writeFile(longest, {1}));
    const std::string tooLong = longest + ".gm6";

    struct Case {
        const char* name;
        std::vector<std::string> dropped;
        std::string taken;  // empty: nothing changes
    };
    const Case cases[] = {
        {"one file", {game}, game},
        {"a game", {program}, program},
        {"two files: the first", {game, second}, game},
        {"a folder, then a file: the file", {folder, game}, game},
        {"a missing path, then a file: the file", {temp / "gone.gm6", second}, second},
        {"a folder alone: nothing", {folder}, ""},
        {"a path of 259 characters: taken whole", {longest}, longest},
        {"a longer path, then a file: the file, the longer path not cut", {tooLong, second}, second},
        {"a longer path alone: nothing", {tooLong}, ""},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        backToStart();
        Shown expected = shown();
        if (!c.taken.empty()) {
            openProject(c.taken);
            expected = shown();
            REQUIRE(expected.project == c.taken);
            backToStart();
        }
        dropOnWindow(c.dropped);
        CHECK(shown() == expected);
    }
}

TEST_CASE_FIXTURE(DropWindow, "a drop while a job runs is ignored, and taken once the job has ended") {
    TempFolder temp;
    const std::string project = temp / "game.gm6";
    fixture::ProjectDescription description;
    description.settings.icon = fixture::storedBlock(fixture::patternBytes(10, 1));
    for (int i = 0; i < 20; ++i) {
        fixture::Sound sound;
        sound.name = std::to_string(i).insert(0, 1, 's');
        sound.data.content = fixture::patternBytes(50, i);
        description.sounds.push_back(sound);
    }
    writeProject(project, description);
    const std::string other = temp / "other.gmk";
    REQUIRE(fixture::writeFile(other, {1}));
    openProject(project);
    click(mainWindow.extractButton);
    // The worker hands its first event to this thread and waits for it; this
    // thread handles no message from it until finishJob, so the job is under
    // way and cannot end meanwhile. (Pumping here first let the whole job run
    // to its end at times, before the drop.)
    INFO("status: ", statusText());
    REQUIRE(buttons() == AllDisabled);
    const Shown running = shown();

    dropOnWindow({other});
    CHECK(shown() == running);
    CHECK(running.project == project);
    CHECK(running.status == StatusExtracting);

    finishJob();
    CHECK(statusText().starts_with(StatusFinished));
    dropOnWindow({other});
    CHECK(textOf(mainWindow.projectField.handle) == other);
    CHECK(statusText() == StatusReady);
}

}  // namespace
}  // namespace tarnwick::ui::test
