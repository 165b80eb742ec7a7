/*
 * Gives stat, fstat and mkdir, or their underscored Windows forms, one signature each, so callers
 * need no platform branches.
 */
#include "reader/file_system.h"

#include <cerrno>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <direct.h>
#endif

namespace tarnwick {

PathKind pathKind(const std::string& path) {
#ifdef _WIN32
    struct _stat64 info;
    // Any failure of stat answers Missing, not only a path that does not exist.
    if (_stat64(path.c_str(), &info) != 0) return PathKind::Missing;
    return (info.st_mode & _S_IFDIR) ? PathKind::Directory : PathKind::Other;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return PathKind::Missing;
    return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::Other;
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

int makeDirectory(const std::string& path) {
#ifdef _WIN32
    const int made = _mkdir(path.c_str());
#else
    const int made = mkdir(path.c_str(), 0777);
#endif
    // errno is read straight after the failed call, before anything else can change it.
    return made == 0 ? 0 : errno;
}

}  // namespace tarnwick
