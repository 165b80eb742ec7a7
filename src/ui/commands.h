// The three commands behind "Open", "Select" and "Extract!" (the buttons'
// onClick), what they share, and a project file dropped on the window.
#pragma once

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

namespace tarnwick::ui {

class MainWindow;

// The two system dialogs the commands show. Replaceable so that tests can
// answer them; the program always uses the system's.
struct ShellDialogs {
    BOOL(WINAPI* openFile)(OPENFILENAMEA* request);               // GetOpenFileNameA
    PIDLIST_ABSOLUTE(WINAPI* browseForFolder)(BROWSEINFOA* request);  // SHBrowseForFolderA
};
extern ShellDialogs shellDialogs;

// The output folder that Open proposes for a chosen project file: the path cut
// before its last '.' (searched over the whole path, so the '.' may lie in a
// folder name when the file name has none); a path without any '.' gets
// "_resources" added, so that the proposal is never the project file itself.
std::string proposeOutputFolder(const std::string& projectPath);

// What Open does once its dialog has answered with a project file, and a drop
// of that file on the window does too: the proposed folder goes to the folder
// field, the path to the project field, "Extract!" is enabled and the ready
// text shown. path fits the fields (at most PathBufferSize - 1 characters).
void takeProjectFile(MainWindow& window, const char* path);

// Files dropped on the main window (WM_DROPFILES). Taken only while "Open"
// is enabled, that is while no job runs (Extract disables Open before the
// worker starts, and the worker enables it last). The first dropped path that
// names an existing file and fits the fields is taken as Open takes a chosen
// file; folders, missing paths and longer paths are passed over, and a drop
// with nothing to take changes nothing. The drop is always finished
// (DragFinish), which frees its handle.
void takeDroppedFiles(MainWindow& window, HDROP drop);

// The filter list of the file dialog: one description/pattern pair (projects
// and compiled games) and the empty string that ends the list.
inline constexpr char ProjectFileFilter[] =
    "Game Maker project or game file (*.gmd, *.gm6, *.gmk, *.gm81, *.exe)\0*.gmd; *.gm6; *.gmk; *.gm81; *.exe;\0";
inline constexpr DWORD ProjectFileDialogFlags =
    OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING;  // 0x00881804
inline constexpr char FolderBrowserTitle[] = "Please select a directory where You want to extract the resources.";
inline constexpr std::size_t PathBufferSize = 260;  // every path through a dialog or a field

}  // namespace tarnwick::ui
