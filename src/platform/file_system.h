// The file-system matters that differ between Windows and POSIX systems, in
// one place for the reader, the output folder, the command-line tool and the
// window: how a path joins a folder and a name, what a path or an open file
// is, making a folder and writing an output file. Paths are narrow strings
// handed to the C library as they are; an output file's own name is UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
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

// Whether path names a regular file now (not a folder, pipe or device);
// follows symbolic links. Lets a caller look into a file without opening
// anything that could block or lose its bytes by being read.
bool isRegularFile(const std::string& path);

// Whether an open file is a folder (some systems open folders for reading).
bool isDirectory(std::FILE* file);

// The size of an open file when it is a regular file, else 0 (pipes,
// terminals, /proc files that report 0 but hold bytes).
std::uint64_t reportedSize(std::FILE* file);

// Creates one folder, the last component of path (its parent must exist).
// Returns 0, or the errno of the failure (EEXIST when something has that name).
int makeDirectory(const std::string& path);

// One output file, open only while it is written. The content is already
// whole in memory, so it goes straight to the system without a stdio buffer.
// Each operation answers false with errno set when it fails.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { close(); }

    // Creates or truncates the file name (UTF-8, one component) in folder:
    // folder, one separator, name, the separator added even when folder ends
    // in one. folder is handed to the system as it is; on Windows it is read
    // in the ANSI code page and the file made by its UTF-16 path with the
    // wide functions, so that any character of the name is saved. On POSIX
    // systems, where paths are bytes and UTF-8 goes to the system as it is, a
    // symbolic link in its place is refused (ELOOP) rather than followed: a
    // link planted in the output folder under an output file's name must not
    // lead the extraction outside it.
    bool create(std::string_view folder, std::string_view name);
    bool write(std::span<const std::uint8_t> bytes);
    // Closing can be where a write-back error shows; it is reported like one.
    bool close();
    // Closes and deletes the file create made, by the same path: a file that
    // could not be written whole must not pass for an extracted one.
    bool remove();

private:
#ifdef _WIN32
    std::FILE* file = nullptr;
    std::wstring createdPath;
#else
    int fd = -1;
    std::string createdPath;
#endif
};

}  // namespace tarnwick
