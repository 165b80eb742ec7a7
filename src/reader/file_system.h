// The few file-system matters that differ between Windows and POSIX systems,
// in one place for the reader, the command-line tool and the window: how a
// path joins a folder and a name, what a path names, and making a folder.
// Paths are narrow strings handed to the C library as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarnwick {

#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
inline constexpr std::string_view PathSeparators = "/\\:";  // a drive's ':' ends a component too
#else
inline constexpr char PathSeparator = '/';
inline constexpr std::string_view PathSeparators = "/";
#endif

// Added to a project path without an extension to name its output folder, so
// that the folder never takes the project file's own name.
inline constexpr char NoExtensionFolderSuffix[] = "_resources";

enum class PathKind {
    Missing,    // nothing by that name (or it cannot be examined)
    Directory,  // a folder
    Other,      // a file, or anything else that is not a folder
};

// What path names now; follows symbolic links.
PathKind pathKind(const std::string& path);

// Whether an open file is a folder (some systems open folders for reading).
bool isDirectory(std::FILE* file);

// Creates one folder, the last component of path (its parent must exist).
// Returns 0, or the errno of the failure (EEXIST when something has that name).
int makeDirectory(const std::string& path);

}  // namespace tarnwick
