// Compares what two extractors wrote for the same 8.x project, for the
// benchmark's check that the tool and the baseline did the same work:
//   tarnwick_compare_outputs TOOL_DIR BASELINE_DIR
// Both folders must hold the same file names. A .png file must decode (with
// stb_image) to the same size and the same 8-bit RGBA pixels in both, and the
// tool's may be no larger than the baseline's; any other file must be the
// same bytes. Prints the PNG bytes of each side; exit 0 when all holds.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

struct Pixels {
    int width = 0, height = 0;
    Bytes rgba;
};

bool decode(const Bytes& file, Pixels& pixels) {
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> data(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &pixels.width, &pixels.height, &channels, 4),
        stbi_image_free);
    if (!data) return false;
    pixels.rgba.assign(data.get(), data.get() + static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TOOL_DIR BASELINE_DIR\n", argv[0]);
        return 2;
    }
    const fs::path tool(argv[1]), baseline(argv[2]);
    const std::set<std::string> names = namesIn(tool);
    if (names != namesIn(baseline)) {
        std::fprintf(stderr, "the two folders hold different file names\n");
        return 1;
    }
    std::uint64_t toolPng = 0, baselinePng = 0;
    int pngs = 0;
    for (const std::string& name : names) {
        const Bytes a = readAll(tool / name), b = readAll(baseline / name);
        if (!name.ends_with(".png")) {
            if (a != b) {
                std::fprintf(stderr, "%s: different bytes\n", name.c_str());
                return 1;
            }
            continue;
        }
        Pixels pa, pb;
        if (!decode(a, pa) || !decode(b, pb)) {
            std::fprintf(stderr, "%s: does not decode\n", name.c_str());
            return 1;
        }
        if (pa.width != pb.width || pa.height != pb.height || pa.rgba != pb.rgba) {
            std::fprintf(stderr, "%s: different pixels\n", name.c_str());
            return 1;
        }
        if (a.size() > b.size()) {
            std::fprintf(stderr, "%s: the tool's PNG is larger (%zu > %zu bytes)\n", name.c_str(), a.size(), b.size());
            return 1;
        }
        toolPng += a.size();
        baselinePng += b.size();
        ++pngs;
    }
    std::printf("%zu files, %d PNG files of the same pixels: tarnwick %llu bytes, baseline %llu bytes\n", names.size(),
                pngs, static_cast<unsigned long long>(toolPng), static_cast<unsigned long long>(baselinePng));
    return 0;
}
