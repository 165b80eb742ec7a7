#include "cli/output_folder.h"

#include <cerrno>

#include "platform/file_system.h"

namespace tarnwick::cli {

namespace {

bool endsInSeparator(std::string_view path) {
    return !path.empty() && PathSeparators.find(path.back()) != std::string_view::npos;
}

// The length of the file name's extension with its dot, 0 when it has none.
// A leading dot (".gmk") starts a name, not an extension.
std::size_t extensionLength(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return 0;
    return name.size() - dot;
}

}  // namespace

std::string_view fileNameOf(std::string_view path) {
    const std::size_t cut = path.find_last_of(PathSeparators);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string projectFolderName(std::string_view projectPath) {
    const std::string_view name = fileNameOf(projectPath);
    const std::size_t extension = extensionLength(name);
    if (extension == 0) return std::string(name) + NoExtensionFolderSuffix;
    return std::string(name.substr(0, name.size() - extension));
}

std::string defaultOutputFolder(std::string_view projectPath) {
    const std::string_view name = fileNameOf(projectPath);
    const std::size_t extension = extensionLength(name);
    if (extension == 0) return std::string(projectPath) + NoExtensionFolderSuffix;
    return std::string(projectPath.substr(0, projectPath.size() - extension));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!endsInSeparator(folder)) path.push_back(PathSeparator);
    path.append(name);
    return path;
}

int prepareOutputFolder(const std::string& folder) {
    if (folder.empty()) return ENOENT;
    switch (pathKind(folder)) {
    case PathKind::Directory: return 0;
    case PathKind::Other: return ENOTDIR;
    case PathKind::Missing: break;
    }
    const int error = makeDirectory(folder);
    if (error == 0) return 0;
    // Someone may have made it meanwhile; what counts is that it is a folder now.
    if (error == EEXIST) return pathKind(folder) == PathKind::Directory ? 0 : ENOTDIR;
    return error;
}

}  // namespace tarnwick::cli
