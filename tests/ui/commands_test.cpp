// The three commands: Open with the file dialog and the proposed folder,
// Select with the folder browser, Extract's checks and the states of the buttons.
#include <windows.h>

#include <doctest/doctest.h>

#include <string>

#include "job_test_support.h"
#include "present/status_texts.h"
#include "system_call_hook.h"

namespace tarnwick::ui::test {
namespace {

// The fields' starting texts, used to show that a cancelled dialog leaves them untouched.
constexpr char ProjectFieldIntro[] = "GM project from which extract the resources";
constexpr char FolderFieldIntro[] = "Directory where the resources will be saved";

// The script returns an empty choice, as a cancel would, so only the request the command built is
// checked.
TEST_CASE_FIXTURE(CommandWindow, "Open asks for a project file with the program's filter and flags") {
    dialogScript().chosenFile = "";
    click(mainWindow.openButton);
    REQUIRE(dialogScript().openCalls == 1);
    const OPENFILENAMEA& request = dialogScript().openRequest;
    CHECK(request.lStructSize == sizeof(OPENFILENAMEA));
    CHECK(request.hwndOwner == nullptr);
    CHECK(request.hInstance == GetModuleHandleA(nullptr));
    CHECK(dialogScript().filterSeen ==
          "Game Maker project or game file (*.gmd, *.gm6, *.gmk, *.gm81, *.exe)|*.gmd; *.gm6; *.gmk; *.gm81; *.exe;||");
    CHECK(request.lpstrCustomFilter == nullptr);
    CHECK(request.nFilterIndex == 0);
    CHECK(dialogScript().bufferSeen.empty());
    CHECK(request.nMaxFile == 260);
    CHECK(request.lpstrFileTitle == nullptr);
    CHECK(request.lpstrInitialDir == nullptr);
    CHECK(request.lpstrTitle == nullptr);
    CHECK(request.Flags == 0x00881804u);
    CHECK(request.lpstrDefExt == nullptr);
    CHECK(!request.lpfnHook);
}

TEST_CASE_FIXTURE(CommandWindow, "Open fills both fields, proposes a folder, enables Extract and shows the ready text") {
    struct Case {
        const char* chosen;
        const char* proposed;
    };
    // The proposal cuts at the last dot anywhere in the path, otherwise it appends _resources. For
    // example, in C:\my.games\demo the last dot is in the folder name, so the proposal is C:\my.
    const Case cases[] = {
        {"C:\\Games\\demo.gm6", "C:\\Games\\demo"},
        {"C:\\Games\\demo.final.gmk", "C:\\Games\\demo.final"},  // several dots: the last one
        {"C:\\my.games\\demo", "C:\\my"},                        // a dot only in a folder name
        {"C:\\Games\\demo", "C:\\Games\\demo_resources"},        // no dot at all: never the file itself
        {"Z:\\a.b.c\\d.e\\f.gmd", "Z:\\a.b.c\\d.e\\f"},
    };
    // The fixture's window lasts across cases, so each case resets Extract and the status line to
    // show that Open itself enables Extract and sets the status.
    for (const Case& c : cases) {
        CAPTURE(c.chosen);
        // Back to the start each time: Extract disabled, the intro texts.
        EnableWindow(mainWindow.extractButton.handle, FALSE);
        SetWindowTextA(mainWindow.statusLine.handle, StatusIntro);
        openProject(c.chosen);
        CHECK(textOf(mainWindow.projectField.handle) == c.chosen);
        CHECK(textOf(mainWindow.folderField.handle) == c.proposed);
        // Checked directly as well, so the field text and the function agree.
        CHECK(proposeOutputFolder(c.chosen) == c.proposed);
        CHECK(buttons() == AllEnabled);
        CHECK(statusText() == StatusReady);
    }
}

TEST_CASE_FIXTURE(CommandWindow, "a cancelled Open or Select changes nothing") {
    SUBCASE("before any project: Extract stays disabled, the intro stays") {
        dialogScript().chosenFile = "";
        click(mainWindow.openButton);
        // Both dialogs are cancelled, one after the other, to show that neither touches the
        // fields, the status or the buttons.
        dialogScript().chosenFolder = "";
        click(mainWindow.selectButton);
        CHECK(dialogScript().openCalls == 1);
        CHECK(dialogScript().browseCalls == 1);
        CHECK(textOf(mainWindow.projectField.handle) == ProjectFieldIntro);
        CHECK(textOf(mainWindow.folderField.handle) == FolderFieldIntro);
        CHECK(statusText() == StatusIntro);
        CHECK(buttons() == Buttons{true, true, false});
    }
    SUBCASE("after a project was chosen") {
        openProject("C:\\Games\\demo.gm6");
        // A status other than the intro, set by hand, shows that a cancel does not reset the
        // status line either.
        SetWindowTextA(mainWindow.statusLine.handle, StatusInvalidDirectory);  // the last outcome shown
        dialogScript().chosenFile = "";
        click(mainWindow.openButton);
        dialogScript().chosenFolder = "";
        click(mainWindow.selectButton);
        CHECK(textOf(mainWindow.projectField.handle) == "C:\\Games\\demo.gm6");
        CHECK(textOf(mainWindow.folderField.handle) == "C:\\Games\\demo");
        CHECK(statusText() == StatusInvalidDirectory);
        CHECK(buttons() == AllEnabled);
    }
}

TEST_CASE_FIXTURE(CommandWindow, "Select asks the folder browser and puts the chosen folder in the folder field") {
    TempFolder temp;
    // A real folder on disk, so the path handed back through the browser names something that
    // exists.
    const std::string chosen = temp / "out";
    REQUIRE(CreateDirectoryA(chosen.c_str(), nullptr));
    dialogScript().chosenFolder = chosen;
    click(mainWindow.selectButton);

    REQUIRE(dialogScript().browseCalls == 1);
    const BROWSEINFOA& request = dialogScript().browseRequest;
    CHECK(request.hwndOwner == mainWindow.handle);
    CHECK(request.pidlRoot == nullptr);
    CHECK(request.pszDisplayName == nullptr);
    CHECK(dialogScript().titleSeen == "Please select a directory where You want to extract the resources.");
    CHECK(request.ulFlags == BIF_RETURNONLYFSDIRS);
    CHECK(!request.lpfn);
    CHECK(request.lParam == 0);

    // Compared without regard to case: the shell may spell the drive letter its own way.
    CHECK(lstrcmpiA(textOf(mainWindow.folderField.handle).c_str(), chosen.c_str()) == 0);
    // Select neither enables Extract nor changes the status line.
    CHECK(buttons() == Buttons{true, true, false});
    CHECK(statusText() == StatusIntro);
}

// The shell's allocator as SHGetMalloc hands it to the commands, noting what
// is freed through it and how many references are held.
class AllocatorSeen final : public IMalloc {
public:
    // Only the IMalloc methods are served; a query for any other interface is refused.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // References are only counted, never acted on: the object is a global that outlives every
    // test.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    // Every call goes on to the real shell allocator held in system, so a block freed through this
    // wrapper is real shell memory.
    void* STDMETHODCALLTYPE Alloc(SIZE_T size) override { return system->Alloc(size); }
    void* STDMETHODCALLTYPE Realloc(void* block, SIZE_T size) override { return system->Realloc(block, size); }
    // The block is recorded before it is passed on; this list is what the Select test compares.
    void STDMETHODCALLTYPE Free(void* block) override {
        freed.push_back(block);
        system->Free(block);
    }
    SIZE_T STDMETHODCALLTYPE GetSize(void* block) override { return system->GetSize(block); }
    int STDMETHODCALLTYPE DidAlloc(void* block) override { return system->DidAlloc(block); }
    void STDMETHODCALLTYPE HeapMinimize() override { system->HeapMinimize(); }

    IMalloc* system = nullptr;
    int references = 0;
    std::vector<void*> freed;
};
// Global, so that the plain function seeGetMalloc can hand it out.
AllocatorSeen allocatorSeen;
// Receives the real SHGetMalloc from SystemCallHook, so the test can still reach the real
// allocator past the hook.
decltype(&SHGetMalloc) systemGetMalloc = nullptr;

// Adds a reference before handing out the allocator, so a matching Release by the caller brings
// the count back to 0.
HRESULT WINAPI seeGetMalloc(IMalloc** allocator) {
    allocatorSeen.AddRef();
    *allocator = &allocatorSeen;
    return S_OK;
}

TEST_CASE_FIXTURE(CommandWindow, "Select frees the folder's item list through the shell's allocator, and releases it") {
    SystemCallHook getMalloc("SHELL32.dll", "SHGetMalloc", &seeGetMalloc, &systemGetMalloc);
    // Reset, so that counts and freed blocks from an earlier run of this test do not carry over.
    allocatorSeen = AllocatorSeen{};
    // The real allocator is fetched through the saved pointer, which bypasses the hook, so this
    // reference is not counted in references.
    REQUIRE(SUCCEEDED(systemGetMalloc(&allocatorSeen.system)));
    TempFolder temp;
    dialogScript().chosenFolder = temp.path.string();
    click(mainWindow.selectButton);
    // The test's own reference to the real allocator is given back before the checks.
    allocatorSeen.system->Release();
    REQUIRE(dialogScript().folderHandedOut != nullptr);
    // Exactly one block is freed: the item list the browser handed out.
    CHECK(allocatorSeen.freed == std::vector<void*>{dialogScript().folderHandedOut});
    // Zero means the command released every reference seeGetMalloc gave it.
    CHECK(allocatorSeen.references == 0);
}

// A project that ends at once (its version is not one the program reads), so
// that a started job is over quickly.
void writeQuickProject(const std::string& path) {
    fixture::Bytes bytes = {0x91, 0xD5, 0x12, 0x00, 0x2C, 0x01, 0x00, 0x00};  // magic, version 300
    REQUIRE(fixture::writeFile(path, bytes));
}

TEST_CASE_FIXTURE(CommandWindow, "Extract checks the folder, then the file, and starts nothing when one fails") {
    TempFolder temp;
    const std::string project = temp / "game.gm6";
    writeQuickProject(project);
    const std::string aFile = temp / "plain.txt";
    REQUIRE(fixture::writeFile(aFile, {1, 2, 3}));

    struct Case {
        const char* name;
        std::string projectPath;
        std::string folder;
        const char* status;
        bool folderMade;  // the folder exists afterwards
    };
    // The folder is checked and made before the project file, so a missing project with a good
    // folder still leaves that folder behind.
    const Case cases[] = {
        {"a folder whose parent is missing", project, temp / "missing\\out", StatusInvalidDirectory, false},
        {"a folder path that names a file", project, aFile, StatusInvalidDirectory, false},
        {"a missing project file: the folder is made all the same", temp / "gone.gm6", temp / "made", StatusFileMissing,
         true},
        {"both wrong: the folder is checked first", temp / "gone.gm6", temp / "missing\\out", StatusInvalidDirectory,
         false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        openProject(c.projectPath);
        SetWindowTextA(mainWindow.folderField.handle, c.folder.c_str());
        // A row added before each click shows that a failed check neither clears the list nor
        // starts a job.
        mainWindow.logList.addRow("from before", false);
        click(mainWindow.extractButton);
        CHECK(statusText() == c.status);
        CHECK(buttons() == AllEnabled);  // still Ready
        CHECK(rows() == std::vector<std::string>{"from before"});  // nothing started, nothing cleared
        CHECK((PathIsDirectoryA(c.folder.c_str()) != FALSE) == c.folderMade);
        // Cleared, so the next case again starts from a single row.
        mainWindow.logList.clear();
    }
}

TEST_CASE_FIXTURE(CommandWindow, "Extract makes the last folder, disables the buttons, clears the list and starts the job") {
    TempFolder temp;
    const std::string project = temp / "game.gm6";
    writeQuickProject(project);
    openProject(project);
    const std::string folder = temp / "new folder";
    SetWindowTextA(mainWindow.folderField.handle, folder.c_str());
    mainWindow.logList.addRow("from the last job", true);

    click(mainWindow.extractButton);
    // The worker's first window call waits for this thread, so this is the Running state.
    CHECK(buttons() == AllDisabled);
    CHECK(statusText() == StatusExtracting);
    CHECK(rows().empty());
    CHECK(PathIsDirectoryA(folder.c_str()));
    CHECK(mainWindow.job.projectPath == project);
    CHECK(mainWindow.job.outputFolder == folder);
    CHECK(mainWindow.job.thread != nullptr);

    // Once the job ends, the quick project's unread version leaves the bad-version status and
    // Ready buttons.
    finishJob();
    CHECK(buttons() == AllEnabled);
    CHECK(statusText() == StatusBadVersion);
    // The fields keep their texts, so Extract runs the same job again; an
    // existing folder is fine.
    CHECK(textOf(mainWindow.projectField.handle) == project);
    // A second Extract into the same folder, which now exists, starts again rather than failing
    // the folder check.
    click(mainWindow.extractButton);
    CHECK(statusText() == StatusExtracting);
    finishJob();
    CHECK(statusText() == StatusBadVersion);
}

}  // namespace
}  // namespace tarnwick::ui::test
