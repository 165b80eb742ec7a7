/*
 * Implements the platform helpers with stat calls on paths and open files, mkdir returning errno,
 * and OutputFile. On Windows, OutputFile opens a UTF-16 path through unbuffered stdio. On POSIX it
 * uses a raw descriptor. create must come before write. close can be repeated, so remove and the
 * destructor may both call it.
 */
#include "platform/file_system.h"

#include <cerrno>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <direct.h>

#include "text/wide.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarnwick {

PathKind pathKind(const std::string& path) {
#ifdef _WIN32
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0) return PathKind::Missing;
    return (info.st_mode & _S_IFDIR) ? PathKind::Directory : PathKind::Other;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return PathKind::Missing;
    return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::Other;
#endif
}

bool isRegularFile(const std::string& path) {
#ifdef _WIN32
    struct _stat64 info;
    return _stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFREG);
#else
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

bool isDirectory(std::FILE* file) {
#ifdef _WIN32
    struct _stat64 info;
    return _fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFDIR);
#else
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

std::uint64_t reportedSize(std::FILE* file) {
#ifdef _WIN32
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || !(info.st_mode & _S_IFREG)) return 0;
#else
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
#endif
    // A negative size is reported as 0.
    return info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

int makeDirectory(const std::string& path) {
#ifdef _WIN32
    const int made = _mkdir(path.c_str());
#else
    const int made = mkdir(path.c_str(), 0777);
#endif
    // errno is read straight after the failing call, before anything else can change it.
    return made == 0 ? 0 : errno;
}

bool OutputFile::create(std::string_view folder, std::string_view name) {
#ifdef _WIN32
    createdPath = text::toWide(folder, text::SystemAnsiCodePage) + L'\\' + text::utf8ToWide(name);
    file = _wfopen(createdPath.c_str(), L"wb");
    // Unbuffered, so each fwrite goes straight to the system.
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    return file != nullptr;
#else
    createdPath.assign(folder).push_back(PathSeparator);
    createdPath.append(name);
    // O_TRUNC empties an existing file, and the 0666 mode is reduced by the process umask.
    fd = ::open(createdPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd >= 0;
#endif
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
#else
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked. For example, a 10 MB write that takes 4 MB loops
        // on with the remaining 6 MB.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
#endif
}

bool OutputFile::close() {
#ifdef _WIN32
    if (!file) return true;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
#else
    if (fd < 0) return true;
    const bool closed = ::close(fd) == 0;
    // The descriptor is forgotten even when close fails, so it is never closed twice.
    fd = -1;
#endif
    return closed;
}

bool OutputFile::remove() {
    // The close result is dropped, so remove answers only for the deletion.
    close();
#ifdef _WIN32
    return _wremove(createdPath.c_str()) == 0;
#else
    return ::unlink(createdPath.c_str()) == 0;
#endif
}

}  // namespace tarnwick
