// Every text the status line ever shows, the window's words, which the
// command-line tool and the web page use too. Each replaces the previous one;
// the line is never cleared.
#pragma once

namespace tarnwick {

// Shown once the main window (or the page) is ready.
inline constexpr char StatusIntro[] = "Please open Game Maker project file to extract its resources.";
// A project file has been chosen with "Open".
inline constexpr char StatusReady[] = "Press \"Extract\" button to begin.";
// "Extract!": the output folder is not a folder, even after trying to create it.
inline constexpr char StatusInvalidDirectory[] = "Invalid directory.";
// "Extract!": the project file's attributes cannot be read.
inline constexpr char StatusFileMissing[] = "File does not exists.";
// "Extract!": the job is being started.
inline constexpr char StatusExtracting[] = "Extracting...";
// Opening the project answered OpenBadVersion.
inline constexpr char StatusBadVersion[] = "Incompatible game project version.";
// Opening answered OpenCorrupt, or the walk finished as corrupt or was stopped at a corrupt block.
inline constexpr char StatusCorrupt[] = "File is corrupted - extracting cancelled.";
// The walk finished complete; a second line with the count of files written follows.
inline constexpr char StatusFinished[] = "Task finished successfully.";
// The walk finished complete, but at least one file could not be written;
// the second line says how many were and how many were not.
inline constexpr char StatusFinishedWithErrors[] = "Task finished with errors.";
// The project file cannot be opened for reading (OpenCannotRead).
inline constexpr char StatusCannotRead[] = "Cannot read the file.";
// "Extract!": the worker thread could not be created; nothing runs.
inline constexpr char StatusCannotStart[] = "Cannot start the extraction.";

}  // namespace tarnwick
