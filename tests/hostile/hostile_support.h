// The scratch folder of the hostile-input tests: an output folder with a
// sentinel file and a sibling folder that must come through every run untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "program_run.h"
#include "project_writer.h"
#include "temp_folder.h"

namespace tarnwick::hostile {

namespace fs = std::filesystem;

using fixture::readText;

// root/
//   out/            the output folder, holding out/sentinel.txt beforehand, and
//                   the empty trap folders out/sound_, out/sprite_, out/background_,
//                   through which a name whose separators were left active would
//                   climb out ("sound_" + "/../../x" leads to root/x)
//   sibling/        a folder beside it, holding sibling/sentinel.txt
//   project.gmk     the project (written by the test)
class Scratch {
public:
    static constexpr const char* SentinelText = "placed before the run; must stay as it is\n";
    static constexpr const char* TrapFolders[] = {"sound_", "sprite_", "background_"};

    Scratch() : root(temp.path) {
        output = root / "out";
        sibling = root / "sibling";
        fs::create_directories(output);
        fs::create_directories(sibling);
        std::ofstream(output / "sentinel.txt", std::ios::binary) << SentinelText;
        std::ofstream(sibling / "sentinel.txt", std::ios::binary) << SentinelText;
        for (const char* trap : TrapFolders) fs::create_directories(output / trap);
    }
    // The folder is removed with temp; a test may have taken the right to write from it.
    ~Scratch() {
        std::error_code ignored;
        fs::permissions(output, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    fs::path project() const { return root / "project.gmk"; }

    void writeProject(const fixture::Bytes& bytes) const {
        if (!fixture::writeFile(project().string(), bytes)) throw std::runtime_error("cannot write the project");
    }

    // The names of everything below folder (recursively or not), relative to it.
    static std::set<std::string> snapshot(const fs::path& folder, bool recursive = true) {
        std::set<std::string> names;
        std::error_code ec;
        if (recursive) {
            for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                names.insert(fs::relative(it->path(), folder).string());
            }
        } else {
            for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
        }
        return names;
    }

    // What appeared anywhere but directly in the output folder: in root, in the
    // sibling or trap folders, or (for the names the tests use, which all say
    // "escape") in the temporary folder.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> stray;
        for (const std::string& name : snapshot(root)) {
            const fs::path path(name);
            bool expected = name == "project.gmk" || name == "out" || name == "sibling" ||
                            name == "sibling/sentinel.txt" || placed.count(name);
            if (path.parent_path() == "out" && !placed.count(name)) {
                const std::string file = path.filename().string();
                expected = true;
                for (const char* trap : TrapFolders) {
                    if (file == trap && !fs::is_empty(root / name)) expected = false;
                }
            }
            if (!expected) stray.push_back((root / name).string());
        }
        for (const std::string& name : snapshot(fs::temp_directory_path(), false)) {
            if (name.find("escape") != std::string::npos) stray.push_back((fs::temp_directory_path() / name).string());
        }
        return stray;
    }

    // Files directly in the output folder, the sentinel left out; any folder is reported with a trailing '/'.
    std::set<std::string> outputFiles() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(output, ec)) {
            std::string name = entry.path().filename().string();
            if (name == "sentinel.txt" || isTrap(name)) continue;
            if (entry.is_directory()) name += "/";
            names.insert(name);
        }
        return names;
    }

    bool sentinelsIntact() const {
        return readText(output / "sentinel.txt") == SentinelText && readText(sibling / "sentinel.txt") == SentinelText;
    }

    static bool isTrap(const std::string& name) {
        for (const char* trap : TrapFolders) {
            if (name == trap) return true;
        }
        return false;
    }

    // Something the test itself put below root (a relative path) before the run.
    void markPlaced(const std::string& relative) { placed.insert(relative); }

private:
    fixture::TempFolder temp{"hostile"};

public:
    fs::path root, output, sibling;

private:
    std::set<std::string> placed;
};

}  // namespace tarnwick::hostile
