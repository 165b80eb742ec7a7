// Every text the status line ever shows, set by the window's commands and by
// the extraction job. Each replaces the previous one; the line is never cleared.
#pragma once

namespace tarnwick {

// Shown once the main window has been created.
inline constexpr char StatusIntro[] = "Please open Game Maker project file to extract its resources.";
// A project file has been chosen with "Open".
inline constexpr char StatusReady[] = "Press \"Extract\" button to begin.";
// "Extract!": the output folder is not a folder, even after trying to create it.
inline constexpr char StatusInvalidDirectory[] = "Invalid directory.";
// "Extract!": the project file's attributes cannot be read.
inline constexpr char StatusFileMissing[] = "File does not exists.";
// "Extract!": the job is being started.
inline constexpr char StatusExtracting[] = "Extracting...";
// The job: opening the project answered OpenBadVersion.
inline constexpr char StatusBadVersion[] = "Incompatible game project version.";
// The job: opening answered OpenCorrupt, or the walk finished as corrupt.
inline constexpr char StatusCorrupt[] = "File is corrupted - extracting cancelled.";
// The walk finished complete; a second line with the count of files written follows.
inline constexpr char StatusFinished[] = "Task finished successfully.";
// The job: the walk finished complete, but at least one file could not be
// written; the second line says how many were and how many were not.
inline constexpr char StatusFinishedWithErrors[] = "Task finished with errors.";
// The job: the project file cannot be opened for reading (OpenCannotRead).
inline constexpr char StatusCannotRead[] = "Cannot read the file.";
// "Extract!": the worker thread could not be created; nothing runs.
inline constexpr char StatusCannotStart[] = "Cannot start the extraction.";

}  // namespace tarnwick
