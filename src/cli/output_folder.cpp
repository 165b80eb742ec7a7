#include "cli/output_folder.h"

#include <cerrno>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <direct.h>
#endif

namespace tarnwick::cli {

namespace {

#ifdef _WIN32
constexpr std::string_view Separators = "/\\:";
constexpr char Separator = '\\';
#else
constexpr std::string_view Separators = "/";
constexpr char Separator = '/';
#endif

bool endsInSeparator(std::string_view path) {
    return !path.empty() && Separators.find(path.back()) != std::string_view::npos;
}

// The length of the file name's extension with its dot, 0 when it has none.
// A leading dot (".gmk") starts a name, not an extension.
std::size_t extensionLength(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return 0;
    return name.size() - dot;
}

enum class PathKind { Missing, Directory, Other };

PathKind kindOf(const std::string& path) {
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

int makeDirectory(const std::string& path) {
#ifdef _WIN32
    return _mkdir(path.c_str());
#else
    return mkdir(path.c_str(), 0777);
#endif
}

}  // namespace

std::string_view fileNameOf(std::string_view path) {
    const std::size_t cut = path.find_last_of(Separators);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string projectFolderName(std::string_view projectPath) {
    const std::string_view name = fileNameOf(projectPath);
    const std::size_t extension = extensionLength(name);
    if (extension == 0) return std::string(name) + "_resources";
    return std::string(name.substr(0, name.size() - extension));
}

std::string defaultOutputFolder(std::string_view projectPath) {
    const std::string_view name = fileNameOf(projectPath);
    const std::size_t extension = extensionLength(name);
    if (extension == 0) return std::string(projectPath) + "_resources";
    return std::string(projectPath.substr(0, projectPath.size() - extension));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!endsInSeparator(folder)) path.push_back(Separator);
    path.append(name);
    return path;
}

int prepareOutputFolder(const std::string& folder) {
    if (folder.empty()) return ENOENT;
    switch (kindOf(folder)) {
    case PathKind::Directory: return 0;
    case PathKind::Other: return ENOTDIR;
    case PathKind::Missing: break;
    }
    if (makeDirectory(folder) == 0) return 0;
    const int error = errno;
    // Someone may have made it meanwhile; what counts is that it is a folder now.
    if (error == EEXIST) return kindOf(folder) == PathKind::Directory ? 0 : ENOTDIR;
    return error;
}

}  // namespace tarnwick::cli
