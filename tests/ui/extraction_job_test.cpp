// One extraction through the window: every outcome of a job with the rows and
// status texts it leaves, the buttons taken and given back in order, how the
// worker is started, flashes the window and closes its thread handle, and
// closing the window while a job runs.
#include <windows.h>

#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "job/progress_display.h"
#include "reader/project_reader.h"
#include "walk/extraction_events.h"
#include "job_test_support.h"
#include "present/status_texts.h"
#include "system_call_hook.h"

namespace tarnwick::ui::test {
namespace {

using fixture::Background;
using fixture::Bytes;
using fixture::Image;
using fixture::ProjectDescription;
using fixture::Sound;
using fixture::Sprite;

Image image(std::uint32_t seed) {
    Image picture;
    picture.block.content = fixture::patternBytes(200, seed);
    return picture;
}

Sprite sprite(const std::string& name, int subImages, std::uint32_t seed) {
    Sprite s;
    s.name = name;
    for (int i = 0; i < subImages; ++i) s.subImages.push_back(image(seed + i));
    return s;
}

// A 6.x project with the game icon, a loading image, two sounds (one without
// data), three sprites (one with no sub-images) and two backgrounds (one
// without image): 7 files.
ProjectDescription wholeProject() {
    ProjectDescription d;
    d.version = 600;
    d.settings.loadingImageFlag = 1;
    d.settings.loadingImage = image(1);
    d.settings.icon = fixture::storedBlock(fixture::patternBytes(100, 2));
    Sound jump;
    jump.name = "jump";
    jump.data.content = fixture::patternBytes(300, 3);
    Sound silent;
    silent.name = "silent";
    silent.hasData = false;
    d.sounds = {jump, silent};
    d.sprites = {sprite("hero", 2, 10), sprite("empty", 0, 20), sprite("A&B", 1, 30)};
    Background sky;
    sky.name = "sky";
    sky.image = image(40);
    Background none;
    none.name = "none";
    none.imageFlag = 0;
    d.backgrounds = {sky, none};
    return d;
}

const std::vector<std::string> wholeProjectRows = {
    "# Various resources", "Loading image", "Game icon", "# Sounds", "jump", "# Sprites", "hero", "empty", "A&B",
    "# Backgrounds",       "sky",           "none",
};

TEST_CASE_FIXTURE(CommandWindow, "a complete job shows every row and the two-line status with the count") {
    TempFolder temp;
    const std::string project = temp / "game.gm6";
    SUBCASE("6.x") { writeProject(project, wholeProject()); }
    SUBCASE("7.0") {
        ProjectDescription d = wholeProject();
        d.version = 701;
        writeProject(project, d);
    }
    SUBCASE("5.3a") {
        ProjectDescription d = wholeProject();
        d.version = 530;
        writeProject(project, d);
    }
    const std::string out = temp / "out";
    runJob(project, out);
    CHECK(rows() == wholeProjectRows);
    CHECK(statusText() == "Task finished successfully.\nExtracted 7 files.");
    CHECK(filesIn(out) == 7);
    CHECK(fixture::readFile(out + "\\sprite_hero(1)[0].bmp") == fixture::patternBytes(200, 11));
    CHECK(buttons() == AllEnabled);
    // The newest row is the selected one.
    CHECK(SendMessageA(mainWindow.logList.handle, LB_GETCURSEL, 0, 0) ==
          static_cast<LRESULT>(wholeProjectRows.size() - 1));
}

TEST_CASE_FIXTURE(CommandWindow, "a job that writes nothing ends with the count 0 and the same wording") {
    TempFolder temp;
    ProjectDescription d;
    d.settings.icon = fixture::storedBlock(fixture::patternBytes(10, 1));
    d.settings.loadingImageFlag = 1;
    d.settings.loadingImage.marker = 0;  // declared, but stored without a block
    const std::string project = temp / "bare.gm6";
    writeProject(project, d);
    const std::string out = temp / "out";
    // The icon's file name exists as a folder, so the only file is not written.
    REQUIRE(CreateDirectoryA(out.c_str(), nullptr));
    REQUIRE(CreateDirectoryA((out + "\\various_gameicon.ico").c_str(), nullptr));
    runJob(project, out);
    CHECK(rows() == std::vector<std::string>{"# Various resources", "Loading image", "Game icon (not written)",
                                             "# Sounds", "# Sprites", "# Backgrounds"});
    CHECK(statusText() == "Task finished with errors.\nExtracted 0 files, 1 could not be written.");
}

TEST_CASE_FIXTURE(CommandWindow, "files that cannot be written are counted apart and marked on their rows") {
    TempFolder temp;
    const std::string project = temp / "game.gm6";
    writeProject(project, wholeProject());
    const std::string out = temp / "out";
    REQUIRE(CreateDirectoryA(out.c_str(), nullptr));

    SUBCASE("an output file name that exists as a folder") {
        // One of hero's two sub-images and the background.
        REQUIRE(CreateDirectoryA((out + "\\sprite_hero(1)[0].bmp").c_str(), nullptr));
        REQUIRE(CreateDirectoryA((out + "\\background_sky[0].bmp").c_str(), nullptr));
        runJob(project, out);
        CHECK(rows() == std::vector<std::string>{"# Various resources", "Loading image", "Game icon", "# Sounds",
                                                 "jump", "# Sprites", "hero (not written)", "empty", "A&B",
                                                 "# Backgrounds", "sky (not written)", "none"});
        CHECK(statusText() == "Task finished with errors.\nExtracted 5 files, 2 could not be written.");
        CHECK(filesIn(out) == 5);
    }
    SUBCASE("a name that makes the path longer than Windows allows") {
        ProjectDescription d = wholeProject();
        d.sprites.push_back(sprite(std::string(300, 'x'), 1, 50));
        writeProject(project, d);
        runJob(project, out);
        std::vector<std::string> expected = wholeProjectRows;
        expected.insert(expected.begin() + 9, std::string(300, 'x') + " (not written)");
        CHECK(rows() == expected);
        CHECK(statusText() == "Task finished with errors.\nExtracted 7 files, 1 could not be written.");
    }
    CHECK(buttons() == AllEnabled);
}

TEST_CASE_FIXTURE(CommandWindow, "a job that fails or is stopped shows why and gives the buttons back") {
    TempFolder temp;
    const std::string project = temp / "game.gm6";
    const std::string out = temp / "out";
    std::vector<std::string> expectedRows;
    std::string expectedStatus;

    SUBCASE("not a project file: corrupt") {
        REQUIRE(fixture::writeFile(project, Bytes(64, 0x20)));
        expectedStatus = StatusCorrupt;
    }
    SUBCASE("a version the program does not read") {
        ProjectDescription d = wholeProject();
        Bytes bytes = fixture::buildProject(d);
        bytes[5] = 0x03;  // the version 600 (0x258) becomes 856 (0x358)
        REQUIRE(fixture::writeFile(project, bytes));
        expectedStatus = StatusBadVersion;
    }
    SUBCASE("a file that cannot be read") {
        // A folder has attributes, so Extract's check passes, but it cannot be read as a file.
        REQUIRE(CreateDirectoryA(project.c_str(), nullptr));
        expectedStatus = StatusCannotRead;
    }
    SUBCASE("an empty name: the walk ends as corrupt, the rows before it stay") {
        ProjectDescription d = wholeProject();
        d.sprites[1].name = "";
        writeProject(project, d);
        expectedRows = {"# Various resources", "Loading image", "Game icon", "# Sounds", "jump", "# Sprites", "hero"};
        expectedStatus = StatusCorrupt;
    }
    SUBCASE("a corrupt block among the sprites stops the walk and says so") {
        ProjectDescription d = wholeProject();
        d.sprites[2].subImages[0].block.data = Bytes(40, 0x55);  // not a zlib stream
        writeProject(project, d);
        expectedRows = {"# Various resources", "Loading image", "Game icon", "# Sounds", "jump", "# Sprites", "hero",
                        "empty"};
        expectedStatus = StatusCorrupt;
    }
    runJob(project, out);
    CHECK(rows() == expectedRows);
    CHECK(statusText() == expectedStatus);
    CHECK(buttons() == AllEnabled);
    if (expectedRows.empty()) CHECK(filesIn(out) == 0);  // a failed open writes nothing
}

TEST_CASE_FIXTURE(CommandWindow, "a project held open by another program cannot be read") {
    TempFolder temp;
    const std::string project = temp / "game.gm6";
    writeProject(project, wholeProject());
    HANDLE held = CreateFileA(project.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    runJob(project, temp / "out");
    CloseHandle(held);
    CHECK(statusText() == StatusCannotRead);
    CHECK(rows().empty());
    CHECK(buttons() == AllEnabled);
}

TEST_CASE_FIXTURE(CommandWindow, "the display answers and shows each event as its table says") {
    auto send = [](std::int32_t kind, std::intptr_t argument, std::int32_t count = 0) {
        job::ProgressEvent event{kind, argument, count};
        return SendMessageA(mainWindow.handle, job::ProgressEventMessage, 0, reinterpret_cast<LPARAM>(&event));
    };
    job::resetProgressDisplay();
    SetWindowTextA(mainWindow.statusLine.handle, StatusExtracting);
    CHECK(send(EventSection, SectionVarious) == job::ProgressGoOn);
    CHECK(send(EventBlockDone, BlockOk) == job::ProgressGoOn);
    CHECK(send(EventBlockDone, 0) == job::ProgressGoOn);
    CHECK(send(EventItem, reinterpret_cast<std::intptr_t>("Game icon")) == job::ProgressGoOn);
    CHECK(send(EventSection, SectionSounds) == job::ProgressGoOn);
    CHECK(send(EventSection, SectionSprites) == job::ProgressGoOn);
    CHECK(send(EventSection, SectionBackgrounds) == job::ProgressGoOn);
    CHECK(send(99, 5, 7) == job::ProgressGoOn);  // an unknown kind changes nothing
    CHECK(statusText() == StatusExtracting);
    CHECK(send(EventBlockDone, BlockCannotWrite) == job::ProgressGoOn);
    CHECK(send(EventBlockDone, BlockCorrupt) == job::ProgressStop);
    CHECK(rows() == std::vector<std::string>{"# Various resources", "Game icon", "# Sounds", "# Sprites",
                                             "# Backgrounds"});
    CHECK(send(EventFinished, FinishedCorrupt) == job::ProgressGoOn);
    CHECK(statusText() == StatusCorrupt);
    job::resetProgressDisplay();
    // The same wording for every count. The walk always writes the game icon,
    // so only a hand-over can bring a complete walk that wrote nothing.
    for (const char* count : {"0", "1", "1234567"}) {
        CHECK(send(EventFinished, FinishedComplete, std::stoi(count)) == job::ProgressGoOn);
        CHECK(statusText() == std::string("Task finished successfully.\nExtracted ") + count + " files.");
    }
    // Once the window is gone the hand-over answers "stop".
    DestroyWindow(mainWindow.handle);
    CHECK(send(EventBlockDone, BlockOk) == job::ProgressWindowGone);
    CHECK_FALSE(job::progressSink(EventBlockDone, BlockOk, 0));
}

// What the window code asked of the system for the workers of one job, seen
// through hooks on the calls it makes. The replacements run on the UI thread
// and on the workers.
struct WorkerCreated {
    HANDLE handle;
    DWORD threadId;
    DWORD suspendCount;  // found right after creation: 1 while it has not taken a step
};
struct HandleClosed {
    HANDLE handle;
    DWORD threadId;  // the thread that closed it
};
struct WindowFlashed {
    HWND window;
    BOOL invert;
    DWORD threadId;
};
struct ThreadResumed {
    HANDLE handle;
    bool heldInRecord;  // the job record held the handle when the thread was let run
};
struct WorkerCalls {
    std::vector<WorkerCreated> created;
    std::vector<ThreadResumed> resumed;
    std::vector<HandleClosed> closed;
    std::vector<WindowFlashed> flashes;
};
WorkerCalls workerCalls;

decltype(&CreateThread) systemCreateThread = nullptr;
decltype(&ResumeThread) systemResumeThread = nullptr;
decltype(&CloseHandle) systemCloseHandle = nullptr;
decltype(&FlashWindow) systemFlashWindow = nullptr;

HANDLE WINAPI seeCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                              LPVOID parameter, DWORD flags, LPDWORD threadId) {
    HANDLE thread = systemCreateThread(security, stack, routine, parameter, flags, threadId);
    if (thread != nullptr && routine == &job::runExtractionJob) {
        // Suspending answers the count before: 1 for a thread made suspended, 0 for one that may be running.
        const DWORD suspendCount = SuspendThread(thread);
        systemResumeThread(thread);
        RecordLock lock;
        workerCalls.created.push_back({thread, GetThreadId(thread), suspendCount});
    }
    return thread;
}

DWORD WINAPI seeResumeThread(HANDLE thread) {
    {
        RecordLock lock;
        workerCalls.resumed.push_back({thread, mainWindow.job.thread == thread});
    }
    return systemResumeThread(thread);
}

BOOL WINAPI seeCloseHandle(HANDLE handle) {
    {
        RecordLock lock;
        workerCalls.closed.push_back({handle, GetCurrentThreadId()});
    }
    return systemCloseHandle(handle);
}

BOOL WINAPI seeFlashWindow(HWND window, BOOL invert) {
    {
        RecordLock lock;
        workerCalls.flashes.push_back({window, invert, GetCurrentThreadId()});
    }
    return systemFlashWindow(window, invert);
}

struct WorkerCallsSeen : CommandWindow {
    WorkerCallsSeen() { forget(); }
    static void forget() {
        RecordLock lock;
        workerCalls = WorkerCalls{};
    }
    static WorkerCalls seen() {
        RecordLock lock;
        return workerCalls;
    }
    SystemCallHook createThread{"KERNEL32.dll", "CreateThread", &seeCreateThread, &systemCreateThread};
    SystemCallHook resumeThread{"KERNEL32.dll", "ResumeThread", &seeResumeThread, &systemResumeThread};
    SystemCallHook closeHandle{"KERNEL32.dll", "CloseHandle", &seeCloseHandle, &systemCloseHandle};
    SystemCallHook flashWindow{"USER32.dll", "FlashWindow", &seeFlashWindow, &systemFlashWindow};
};

TEST_CASE_FIXTURE(WorkerCallsSeen,
                  "each worker starts suspended with its handle in the record, flashes the window once and closes "
                  "its own handle once") {
    TempFolder temp;
    ProjectDescription small;
    small.settings.icon = fixture::storedBlock(fixture::patternBytes(10, 1));
    const std::string complete = temp / "game.gm6";
    writeProject(complete, small);
    const std::string badVersion = temp / "old.gm6";
    REQUIRE(fixture::writeFile(badVersion, {0x91, 0xD5, 0x12, 0x00, 0x2C, 0x01, 0x00, 0x00}));
    ProjectDescription damaged = wholeProject();
    damaged.sprites[0].subImages[0].block.data = Bytes(40, 0x55);  // not a zlib stream
    const std::string corruptBlock = temp / "damaged.gm6";
    writeProject(corruptBlock, damaged);
    const std::string unreadable = temp / "folder.gm6";  // a folder passes Extract's check but cannot be read
    REQUIRE(CreateDirectoryA(unreadable.c_str(), nullptr));

    // Every outcome ends the same way; the second round reuses the record.
    const std::string projects[] = {complete, badVersion, corruptBlock, unreadable};
    for (int round = 0; round < 2; ++round) {
        for (const std::string& project : projects) {
            CAPTURE(round);
            CAPTURE(project);
            forget();
            runJob(project, temp / "out");
            const WorkerCalls calls = seen();
            REQUIRE(calls.created.size() == 1);
            const WorkerCreated& worker = calls.created.front();
            CHECK(worker.suspendCount == 1);
            REQUIRE(calls.resumed.size() == 1);
            CHECK(calls.resumed[0].handle == worker.handle);
            CHECK(calls.resumed[0].heldInRecord);

            int closedByWorker = 0;
            int closedElsewhere = 0;
            for (const HandleClosed& close : calls.closed) {
                if (close.handle != worker.handle) continue;
                ++(close.threadId == worker.threadId ? closedByWorker : closedElsewhere);
            }
            CHECK(closedByWorker == 1);
            CHECK(closedElsewhere == 0);

            REQUIRE(calls.flashes.size() == 1);
            CHECK(calls.flashes[0].window == mainWindow.handle);
            CHECK(calls.flashes[0].invert == TRUE);
            CHECK(calls.flashes[0].threadId == worker.threadId);
        }
    }
}

// The buttons as their WM_ENABLE messages arrived, e.g. "Extract off, Select off".
std::string enablingOrder(const MessageRecorder& recorder) {
    std::string order;
    for (const MessageRecorder::Seen& seen : recorder.seen) {
        if (!order.empty()) order += ", ";
        order += seen.window == mainWindow.openButton.handle     ? "Open"
                 : seen.window == mainWindow.selectButton.handle ? "Select"
                                                                 : "Extract";
        order += seen.wParam != FALSE ? " on" : " off";
    }
    return order;
}

TEST_CASE_FIXTURE(CommandWindow,
                  "Extract takes the buttons and the worker gives them back, both in the order Extract, Select, Open") {
    TempFolder temp;
    const std::string project = temp / "old.gm6";
    REQUIRE(fixture::writeFile(project, {0x91, 0xD5, 0x12, 0x00, 0x2C, 0x01, 0x00, 0x00}));
    openProject(project);
    MessageRecorder recorder(
        {mainWindow.openButton.handle, mainWindow.selectButton.handle, mainWindow.extractButton.handle}, {WM_ENABLE});
    click(mainWindow.extractButton);
    finishJob();
    CHECK(enablingOrder(recorder) == "Extract off, Select off, Open off, Extract on, Select on, Open on");
}

TEST_CASE("closing the main window while a job runs stops the walk and ends the worker") {
    ScriptedDialogs dialogs;
    TempFolder temp;
    const std::string project = temp / "big.gm6";
    ProjectDescription d;
    d.settings.icon = fixture::storedBlock(fixture::patternBytes(10, 1));
    for (int i = 0; i < 400; ++i) d.sprites.push_back(sprite(std::to_string(i).insert(0, 1, 's'), 1, i));
    writeProject(project, d);
    const std::string out = temp / "out";
    {
        ShownMainWindow window;
        SetWindowTextA(mainWindow.projectField.handle, project.c_str());
        SetWindowTextA(mainWindow.folderField.handle, out.c_str());
        EnableWindow(mainWindow.extractButton.handle, TRUE);
        click(mainWindow.extractButton);
        // Let a part of the walk through, then close the window as the user would.
        REQUIRE(pumpUntil([] { return mainWindow.logList.entries.size() >= 20; }));
        SendMessageA(mainWindow.handle, WM_CLOSE, 0, 0);
        CHECK_FALSE(IsWindow(mainWindow.handle));
        // What the program does after its message loop: wait for the worker.
        job::waitForExtractionWorkers();
        // The windows' objects go only now (the fixture tears them down).
    }
    const int written = filesIn(out);
    CHECK(written >= 18);
    CHECK(written < 400);  // the walk stopped at its next event
}

}  // namespace
}  // namespace tarnwick::ui::test
