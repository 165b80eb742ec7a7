// The file-system matters that differ between Windows and POSIX systems, in
// one place for the reader, the command-line tool and the window: how a path
// joins a folder and a name, what a path or an open file is, making a folder
// and writing an output file. Paths are narrow strings handed to the C
// library as they are.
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

// What the bytes of an output file's name (the last component of its path)
// are.
enum class FileNameText {
    // The system's own: handed to it as they are (on Windows, the ANSI code
    // page, as Game Maker itself saved them).
    SystemBytes,
    // UTF-8 text. On Windows the file is made by its UTF-16 path with the wide
    // functions, the folder before the name still read in the system's code
    // page, so that any character of the name is saved; elsewhere paths are
    // bytes and UTF-8 is handed over as it is.
    Utf8,
};

// One output file, open only while it is written. The content is already
// whole in memory, so it goes straight to the system without a stdio buffer.
// Each operation answers false with errno set when it fails.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { close(); }

    // Creates or truncates path, whose name is in nameText. On POSIX systems a
    // symbolic link in its place is refused (ELOOP) rather than followed: a
    // link planted in the output folder under an output file's name must not
    // lead the extraction outside it.
    bool create(const std::string& path, FileNameText nameText = FileNameText::SystemBytes);
    bool write(std::span<const std::uint8_t> bytes);
    // Closing can be where a write-back error shows; it is reported like one.
    bool close();
    // Closes and deletes the file create made, by the same path: a file that
    // could not be written whole must not pass for an extracted one.
    bool remove();

private:
#ifdef _WIN32
    std::FILE* file = nullptr;
    std::wstring widePath;  // with FileNameText::Utf8: the path create used
#else
    int fd = -1;
#endif
    std::string createdPath;
};

}  // namespace tarnwick
