// What the built Tarnwick.exe carries besides code: the icon group MAINICON,
// the application manifest and the version block, read from the program file.
#include <windows.h>

#include <doctest/doctest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "about.h"

namespace tarnwick::ui::test {
namespace {

// The build gives the program's path relative to this test program's folder.
std::string programPath() {
    char own[MAX_PATH] = {};
    REQUIRE(GetModuleFileNameA(nullptr, own, sizeof own) > 0);
    std::string path = own;
    path.erase(path.find_last_of("\\/") + 1);
    std::string relative = TARNWICK_PROGRAM_FROM_TESTS;
    for (char& c : relative) {
        if (c == '/') c = '\\';
    }
    return path + relative;
}

// The program mapped as data: its resources can be read and none of its code runs.
class ProgramResources {
public:
    ProgramResources() : path(programPath()), module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        REQUIRE_MESSAGE(module != nullptr, "cannot read the resources of " << path);
    }
    ~ProgramResources() { FreeLibrary(module); }
    ProgramResources(const ProgramResources&) = delete;
    ProgramResources& operator=(const ProgramResources&) = delete;

    // The bytes of one resource; empty when the program has none of that name and type.
    std::string bytes(LPCSTR name, LPCSTR type) const {
        HRSRC found = FindResourceA(module, name, type);
        if (found == nullptr) return {};
        HGLOBAL loaded = LoadResource(module, found);
        const auto* data = static_cast<const char*>(LockResource(loaded));
        return data != nullptr ? std::string(data, SizeofResource(module, found)) : std::string();
    }

    const std::string path;

private:
    HMODULE module;
};

std::uint32_t little(const std::string& bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

TEST_CASE("the program's icon group MAINICON holds 48, 32 and 16 pixel images of 32 bits per pixel") {
    ProgramResources program;
    const std::string group = program.bytes("MAINICON", MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    REQUIRE_MESSAGE(group.size() >= 6, "no icon group MAINICON in " << program.path);
    CHECK(little(group, 2, 2) == 1);  // icons, not cursors
    const std::uint32_t count = little(group, 4, 2);
    REQUIRE(group.size() == 6 + 14 * count);

    std::set<std::uint32_t> sizes;
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry: width, height, colours, reserved, planes, bits per pixel, bytes, icon id.
        const std::size_t at = 6 + 14 * i;
        const std::uint32_t width = little(group, at, 1);
        CAPTURE(width);
        CHECK(little(group, at + 1, 1) == width);
        CHECK(little(group, at + 6, 2) == 32);
        sizes.insert(width);
        // The image itself: a DIB header with the same size (twice the height: colour and mask).
        const std::string image = program.bytes(MAKEINTRESOURCEA(little(group, at + 12, 2)), MAKEINTRESOURCEA(3));
        REQUIRE(image.size() == little(group, at + 8, 4));
        REQUIRE(image.size() >= sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER header{};
        std::memcpy(&header, image.data(), sizeof header);
        CHECK(header.biSize == sizeof header);
        CHECK(header.biWidth == static_cast<LONG>(width));
        CHECK(header.biHeight == static_cast<LONG>(2 * width));
        CHECK(header.biBitCount == 32);
    }
    CHECK(sizes == std::set<std::uint32_t>{16, 32, 48});
}

TEST_CASE("the program's manifest asks for the version 6 common controls and no elevation") {
    ProgramResources program;
    const std::string manifest = program.bytes(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    REQUIRE_MESSAGE(!manifest.empty(), "no manifest in " << program.path);
    // The element that names the common controls, from its "<" to its end.
    const std::size_t name = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
    REQUIRE(name != std::string::npos);
    const std::size_t start = manifest.rfind('<', name);
    const std::string identity = manifest.substr(start, manifest.find('>', name) - start);
    CHECK(identity.rfind("<assemblyIdentity", 0) == 0);
    CHECK(identity.find("version=\"6.0.0.0\"") != std::string::npos);
    CHECK(identity.find("type=\"win32\"") != std::string::npos);
    CHECK(manifest.find("<requestedExecutionLevel level=\"asInvoker\"") != std::string::npos);
}

std::string versionText(const WORD (&parts)[4]) {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

TEST_CASE("the program's version block gives the versions, names and the web address") {
    ProgramResources program;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(program.path.c_str(), &ignored);
    REQUIRE_MESSAGE(size > 0, "no version block in " << program.path);
    std::vector<char> block(size);
    REQUIRE(GetFileVersionInfoA(program.path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    REQUIRE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    REQUIRE(length >= sizeof *fixed);
    // The file version carries the Windows build number last; the product version has 0 there.
    const WORD file[4] = {TARNWICK_FILE_VERSION_NUMBERS};
    const WORD product[4] = {TARNWICK_PRODUCT_VERSION_NUMBERS};
    CHECK(fixed->dwSignature == VS_FFI_SIGNATURE);
    CHECK(fixed->dwFileVersionMS == MAKELONG(file[1], file[0]));
    CHECK(fixed->dwFileVersionLS == MAKELONG(file[3], file[2]));
    CHECK(fixed->dwProductVersionMS == MAKELONG(product[1], product[0]));
    CHECK(fixed->dwProductVersionLS == MAKELONG(product[3], product[2]));
    CHECK(product[3] == 0);
    CHECK(fixed->dwFileType == VFT_APP);

    struct Entry {
        const char* key;
        std::string holds;  // the whole text, or for "contains" a part of it
        bool contains;
    };
    const Entry entries[] = {
        {"ProductName", "Tarnwick", false},
        {"FileDescription", "Tarnwick - extracts resources from Game Maker projects", false},
        {"FileVersion", versionText(file), false},
        {"ProductVersion", versionText(product), false},
        {"OriginalFilename", "Tarnwick.exe", false},
        {"CompanyName", "The Tarnwick developers", false},
        {"LegalCopyright", TARNWICK_AUTHOR, true},
        {"Comments", TARNWICK_WEB_ADDRESS, true},
    };
    for (const Entry& entry : entries) {
        const std::string key = entry.key;
        CAPTURE(key);
        char* text = nullptr;
        UINT textLength = 0;
        // U.S. English, Unicode: the one language of the block.
        const std::string query = "\\StringFileInfo\\040904b0\\" + key;
        REQUIRE(VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &textLength));
        const std::string value = text;
        if (entry.contains) {
            CHECK(value.find(entry.holds) != std::string::npos);
        } else {
            CHECK(value == entry.holds);
        }
    }
}

}  // namespace
}  // namespace tarnwick::ui::test
