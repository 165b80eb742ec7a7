// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test is done. Plain C++ (std::filesystem),
// for the tests on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::fixture {

class TempFolder {
public:
    // A new folder named after purpose and a number no other folder has.
    // Throws std::runtime_error when none can be made.
    explicit TempFolder(std::string_view purpose = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // path / name, as text.
    std::string file(std::string_view name) const;
    std::string operator/(std::string_view name) const { return file(name); }
    // The sub-folder name, made (with the folders above it) when missing.
    std::string folder(std::string_view name) const;
    // The sub-folder name, made empty.
    std::string emptyFolder(std::string_view name) const;

    // Leaves the folder where it is, to be looked into (after a failure).
    void keep() { kept = true; }

    std::filesystem::path path;

private:
    bool kept = false;
};

}  // namespace tarnwick::fixture
