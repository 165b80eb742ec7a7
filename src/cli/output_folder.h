// Where a project's files go, and making sure that folder exists.
//
// Paths are handled as narrow strings, exactly as given on the command line,
// and handed to the C library as they are (the reader opens the project and
// writes its files the same way), so a path means the same to every step.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::cli {

// The last component of a path: what follows the last '/' (on Windows also
// '\' and a drive's ':'). Empty when the path ends in a separator.
std::string_view fileNameOf(std::string_view path);

// The name of a project's own output folder: its file name without the
// extension; a file name without one gets "_resources" added, so the folder
// never takes the project's own name.
std::string projectFolderName(std::string_view projectPath);

// The folder used when none is given: the project path with the extension of
// its file name removed, or the path + "_resources" when it has none.
std::string defaultOutputFolder(std::string_view projectPath);

// folder + one separator + name (no second separator when folder ends in one).
std::string joinPath(std::string_view folder, std::string_view name);

// Makes sure folder is a directory. Creates it when missing, the last
// component only: its parent must exist. Returns 0 when folder is a directory
// afterwards, ENOTDIR when something else carries its name, or the errno of
// the failed creation (ENOENT: the parent is missing, EACCES: no right, ...).
int prepareOutputFolder(const std::string& folder);

}  // namespace tarnwick::cli
