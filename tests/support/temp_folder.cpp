#include "temp_folder.h"

#include <atomic>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tarnwick::fixture {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view purpose) {
    static std::atomic<unsigned> made{0};
    // A number of this run, then one of this folder: create_directory makes a
    // folder only where none was, so two runs or threads never share one.
    static const unsigned run = std::random_device{}();
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("tarnwick-" + std::string(purpose) + "-" + std::to_string(run) + "-" +
                                           std::to_string(made++));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

TempFolder::~TempFolder() {
    if (kept) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string TempFolder::file(std::string_view name) const { return (path / name).string(); }

std::string TempFolder::folder(std::string_view name) const {
    const fs::path sub = path / name;
    fs::create_directories(sub);
    return sub.string();
}

std::string TempFolder::emptyFolder(std::string_view name) const {
    std::error_code ignored;
    fs::remove_all(path / name, ignored);
    return folder(name);
}

}  // namespace tarnwick::fixture
