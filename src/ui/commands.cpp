// Open, Select and Extract: choosing the project file (in the dialog or by
// dropping it on the window) and the output folder, checking both and
// starting the extraction job.
#include "ui/commands.h"

#include <shlwapi.h>

#include "job/extraction_job.h"
#include "platform/file_system.h"
#include "present/status_texts.h"
#include "ui/main_window.h"

namespace tarnwick::ui {

ShellDialogs shellDialogs{&GetOpenFileNameA, &SHBrowseForFolderA};

static_assert(ProjectFileDialogFlags == 0x00881804);
// The literal's own terminator ends the list with the empty string.
static_assert(sizeof ProjectFileFilter ==
              sizeof "Game Maker project or game file (*.gmd, *.gm6, *.gmk, *.gm81, *.exe)" +
                  sizeof "*.gmd; *.gm6; *.gmk; *.gm81; *.exe;" + 1);

namespace {

std::string textOf(HWND window) {
    char text[PathBufferSize] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Owns a drop handed to the window and finishes it (DragFinish frees the
// handle) once, on every path out of the handling.
class ScopedDrop {
public:
    explicit ScopedDrop(HDROP drop) : drop(drop) {}
    ~ScopedDrop() { DragFinish(drop); }
    ScopedDrop(const ScopedDrop&) = delete;
    ScopedDrop& operator=(const ScopedDrop&) = delete;

    operator HDROP() const { return drop; }

private:
    HDROP drop;
};

bool isFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::string proposeOutputFolder(const std::string& projectPath) {
    const std::size_t dot = projectPath.rfind('.');
    if (dot == std::string::npos) return projectPath + NoExtensionFolderSuffix;
    return projectPath.substr(0, dot);
}

void OpenButton::onClick() {
    char chosen[PathBufferSize] = {};
    OPENFILENAMEA request{};
    // The full structure of this build (152 bytes on 64-bit Windows, 88 on 32-bit).
    request.lStructSize = sizeof(OPENFILENAMEA);
    request.hInstance = GetModuleHandleA(nullptr);
    request.lpstrFilter = ProjectFileFilter;
    request.lpstrFile = chosen;
    request.nMaxFile = PathBufferSize;
    request.Flags = ProjectFileDialogFlags;
    if (!shellDialogs.openFile(&request)) return;  // cancelled, or the dialog failed
    takeProjectFile(*owner, chosen);
}

void takeProjectFile(MainWindow& window, const char* path) {
    const std::string proposal = proposeOutputFolder(path);
    SetWindowTextA(window.folderField.handle, proposal.c_str());
    SetWindowTextA(window.projectField.handle, path);
    EnableWindow(window.extractButton.handle, TRUE);
    SetWindowTextA(window.statusLine.handle, StatusReady);
}

void takeDroppedFiles(MainWindow& window, HDROP handedOver) {
    const ScopedDrop drop(handedOver);
    if (!IsWindowEnabled(window.openButton.handle)) return;  // a job runs

    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length without the terminator. A path that does not fit the
        // fields is passed over rather than cut to a path it does not name,
        // just as the file dialog refuses to hand one to Open.
        if (DragQueryFileA(drop, i, nullptr, 0) >= PathBufferSize) continue;
        char path[PathBufferSize] = {};
        if (DragQueryFileA(drop, i, path, PathBufferSize) == 0 || !isFile(path)) continue;
        takeProjectFile(window, path);
        return;
    }
}

void SelectButton::onClick() {
    BROWSEINFOA request{};
    request.hwndOwner = owner->handle;
    request.lpszTitle = FolderBrowserTitle;
    request.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE folder = shellDialogs.browseForFolder(&request);
    if (folder == nullptr) return;  // cancelled

    char path[PathBufferSize] = {};
    // A folder without a file-system path leaves the field as it was.
    if (SHGetPathFromIDListA(folder, path)) SetWindowTextA(owner->folderField.handle, path);

    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator))) {
        allocator->Free(folder);
        allocator->Release();
    }
}

void ExtractButton::onClick() {
    const std::string project = textOf(owner->projectField.handle);
    const std::string folder = textOf(owner->folderField.handle);

    // Only the last component is made; an existing folder is fine.
    CreateDirectoryA(folder.c_str(), nullptr);
    if (!PathIsDirectoryA(folder.c_str())) {
        SetWindowTextA(owner->statusLine.handle, StatusInvalidDirectory);
        return;
    }
    if (GetFileAttributesA(project.c_str()) == INVALID_FILE_ATTRIBUTES) {
        SetWindowTextA(owner->statusLine.handle, StatusFileMissing);
        return;
    }

    EnableWindow(owner->extractButton.handle, FALSE);
    EnableWindow(owner->selectButton.handle, FALSE);
    EnableWindow(owner->openButton.handle, FALSE);
    owner->logList.clear();
    SetWindowTextA(owner->statusLine.handle, StatusExtracting);
    if (!job::startExtractionJob(owner->job, *owner, project, folder)) {
        // No worker will give the buttons back: do it here.
        SetWindowTextA(owner->statusLine.handle, StatusCannotStart);
        EnableWindow(owner->extractButton.handle, TRUE);
        EnableWindow(owner->selectButton.handle, TRUE);
        EnableWindow(owner->openButton.handle, TRUE);
    }
}

}  // namespace tarnwick::ui
