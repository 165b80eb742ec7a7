// Writes the two projects of the whole-program benchmark, each with a manifest
// that the baseline extractor reads instead of walking the project:
//   large701.gmk     a 7.0 project of about 200 MB: large backgrounds, sounds and
//                    sprites; mostly image and audio data that compresses
//                    somewhat, plus incompressible sounds
//   sprites600.gm6   a 6.x project with about 6,000 small sprite sub-images
// Usage: tarnwick_make_bench_projects OUT_DIR [--scale F]
//
// Manifest (PROJECT.blocks), one block per line after a header line:
//   DATA_OFFSET STORED_LENGTH CONTENT_SIZE COMPRESSED(0/1) FILE_NAME
// It is taken from a dry run of the reader over the finished project and
// checked against what the description asked for, so it lists exactly the
// files a correct extraction writes, in file order.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "project_writer.h"
#include "reader/project_reader.h"
#include "walk/extract_resources.h"

using namespace tarnwick;
using tarnwick::fixture::Bytes;

namespace {

// A small fast generator for noise; deterministic so every run writes the same projects.
struct Noise {
    std::uint32_t state;
    explicit Noise(std::uint32_t seed) : state(seed * 2654435761u + 1) {}
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// A painted-looking 24-bit image: smooth gradients with a few bits of noise on
// one pixel in noisyEvery. Deflate takes such images to roughly half their size.
Bytes gradientBmp(int width, int height, std::uint32_t seed, int noiseBits, int noisyEvery) {
    Noise noise(seed);
    const std::uint32_t mask = (1u << noiseBits) - 1;
    return fixture::makeBmp(width, height, [&](int x, int y) {
        const std::uint32_t r = (static_cast<std::uint32_t>(x) * 255 / width + seed) & 0xFF;
        const std::uint32_t g = (static_cast<std::uint32_t>(y) * 255 / height) & 0xFF;
        const std::uint32_t b = (static_cast<std::uint32_t>(x + y) * 128 / (width + height) + 64) & 0xFF;
        const std::uint32_t n = (x + 7 * y) % noisyEvery == 0 ? noise.next() : 0;
        return ((r ^ (n & mask)) << 16) | ((g ^ ((n >> 8) & mask)) << 8) | (b ^ ((n >> 16) & mask));
    });
}

// A small sprite frame: a filled disc on a transparent-colour background, lightly shaded.
Bytes spriteBmp(int size, std::uint32_t seed, int frame) {
    Noise noise(seed * 31 + static_cast<std::uint32_t>(frame));
    const double centre = size / 2.0;
    const double radius = size * (0.3 + 0.05 * (frame % 3));
    const std::uint32_t colour = 0x203040u + (seed * 0x010305u & 0x7F7F7Fu);
    return fixture::makeBmp(size, size, [&](int x, int y) -> std::uint32_t {
        const double dx = x - centre;
        const double dy = y - centre;
        if (dx * dx + dy * dy > radius * radius) return 0xFF00FF;
        return colour + (noise.next() & 0x070707u);
    });
}

// 16-bit stereo PCM in a WAV container: a few tones with some noise.
Bytes wavSound(std::size_t sampleFrames, std::uint32_t seed) {
    Bytes pcm;
    pcm.reserve(sampleFrames * 4);
    Noise noise(seed);
    const double f1 = 220.0 + seed % 200;
    const double f2 = f1 * 1.5;
    for (std::size_t i = 0; i < sampleFrames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double envelope = 0.5 + 0.5 * std::sin(t * 0.7);
        const double s = envelope * (6000.0 * std::sin(2 * std::numbers::pi * f1 * t) + 3000.0 * std::sin(2 * std::numbers::pi * f2 * t));
        for (int channel = 0; channel < 2; ++channel) {
            const int sample = static_cast<int>(s) + static_cast<int>(noise.next() % 257) - 128;
            fixture::appendLe16(pcm, static_cast<std::uint32_t>(sample) & 0xFFFF);
        }
    }
    return fixture::wavFromPcm(2, 16, 44100, pcm);
}

fixture::Image image(Bytes content) {
    fixture::Image img;
    img.block.content = std::move(content);
    return img;
}

fixture::ProjectDescription largeProject(double scale) {
    auto count = [scale](int n) { return std::max(1, static_cast<int>(std::lround(n * scale))); };
    fixture::ProjectDescription d;
    d.version = Version701;
    d.seed = 1234567;
    d.settings.loadingBarMode = 2;
    d.settings.frontBar = image(gradientBmp(400, 40, 1, 2, 3));
    d.settings.backBar = image(gradientBmp(400, 40, 2, 2, 3));
    d.settings.loadingImageFlag = 1;
    d.settings.loadingImage = image(gradientBmp(640, 480, 3, 2, 3));
    std::vector<std::uint32_t> icon(32 * 32);
    for (std::size_t i = 0; i < icon.size(); ++i) icon[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010203u);
    d.settings.icon = fixture::storedBlock(fixture::icoFromPixels(32, icon));

    for (int i = 0; i < count(14); ++i) {
        fixture::Sound s;
        s.name = "music_" + std::to_string(i);
        s.data.content = wavSound(44100 * 20, 100 + static_cast<std::uint32_t>(i));  // 20 s, 3.5 MB
        d.sounds.push_back(std::move(s));
    }
    for (int i = 0; i < count(6); ++i) {
        fixture::Sound s;
        s.name = "voice_" + std::to_string(i);
        s.suffix = ".ogg";
        s.data.content = fixture::patternBytes(std::size_t{3} << 20, 200 + static_cast<std::uint32_t>(i));
        d.sounds.push_back(std::move(s));
    }
    for (int i = 0; i < count(12); ++i) {
        fixture::Sprite sprite;
        sprite.name = "boss_" + std::to_string(i);
        for (int frame = 0; frame < 8; ++frame) {
            sprite.subImages.push_back(image(gradientBmp(256, 256, 300 + static_cast<std::uint32_t>(i * 8 + frame), 3, 2)));
        }
        d.sprites.push_back(std::move(sprite));
    }
    for (int i = 0; i < count(50); ++i) {
        fixture::Background b;
        b.name = "scene_" + std::to_string(i);
        b.image = image(gradientBmp(1600, 1200, 400 + static_cast<std::uint32_t>(i), 2, 3));  // 5.8 MB
        d.backgrounds.push_back(std::move(b));
    }
    return d;
}

fixture::ProjectDescription spriteProject(double scale) {
    fixture::ProjectDescription d;
    d.version = Version600;
    std::vector<std::uint32_t> icon(16 * 16, 0xFF336699u);
    d.settings.icon = fixture::storedBlock(fixture::icoFromPixels(16, icon));
    const int sprites = std::max(1, static_cast<int>(std::lround(1500 * scale)));
    for (int i = 0; i < sprites; ++i) {
        fixture::Sprite sprite;
        sprite.name = "spr_unit_" + std::to_string(i);
        const int size = 16 << (i % 3);  // 16, 32 or 64 pixels square
        for (int frame = 0; frame < 4; ++frame) {
            sprite.subImages.push_back(image(spriteBmp(size, static_cast<std::uint32_t>(i), frame)));
        }
        d.sprites.push_back(std::move(sprite));
    }
    for (int i = 0; i < 8; ++i) {
        fixture::Background b;
        b.name = "tiles_" + std::to_string(i);
        b.image = image(gradientBmp(256, 256, 500 + static_cast<std::uint32_t>(i), 2, 3));
        d.backgrounds.push_back(std::move(b));
    }
    return d;
}

// The file names and content sizes a correct extraction of d writes, by name.
std::map<std::string, std::uint64_t> expectedFiles(const fixture::ProjectDescription& d) {
    std::map<std::string, std::uint64_t> files;
    if (d.settings.loadingBarMode == 2) {
        files["various_progressbar_front.bmp"] = d.settings.frontBar.block.content.size();
        files["various_progressbar_back.bmp"] = d.settings.backBar.block.content.size();
    }
    if (d.settings.loadingImageFlag == 1) files["various_loading_image.bmp"] = d.settings.loadingImage.block.content.size();
    files["various_gameicon.ico"] = d.settings.icon.content.size();
    for (std::size_t i = 0; i < d.sounds.size(); ++i) {
        const auto& s = d.sounds[i];
        files["sound_" + s.name + "[" + std::to_string(i) + "]" + s.suffix] = s.data.content.size();
    }
    for (std::size_t i = 0; i < d.sprites.size(); ++i) {
        for (std::size_t f = 0; f < d.sprites[i].subImages.size(); ++f) {
            files["sprite_" + d.sprites[i].name + "(" + std::to_string(f) + ")[" + std::to_string(i) + "].bmp"] =
                d.sprites[i].subImages[f].block.content.size();
        }
    }
    for (std::size_t i = 0; i < d.backgrounds.size(); ++i) {
        files["background_" + d.backgrounds[i].name + "[" + std::to_string(i) + "].bmp"] =
            d.backgrounds[i].image.block.content.size();
    }
    return files;
}

struct ManifestEntry {
    std::uint32_t dataOffset;
    std::uint32_t storedLength;
    std::uint64_t contentSize;
    bool compressed;
    std::string fileName;
};

class ManifestListener : public ResourceListener {
public:
    explicit ManifestListener(const ProjectReader& reader) : reader(reader) {}
    bool onEvent(std::int32_t, std::intptr_t, std::int32_t) override { return true; }

    void onResourceBlock(const ResourceBlock& block) override {
        if (block.result != BlockOk) {
            failed = true;
            return;
        }
        entries.push_back({reader.position() - block.report.storedSize, block.report.storedSize,
                           block.report.contentSize, block.kind != ResourceKind::GameIcon, std::string(block.fileName)});
    }
    const ProjectReader& reader;
    std::vector<ManifestEntry> entries;
    bool failed = false;
};

bool writeProject(const std::filesystem::path& path, const fixture::ProjectDescription& d) {
    std::printf("writing %s ...\n", path.string().c_str());
    std::fflush(stdout);
    if (!fixture::writeFile(path.string(), fixture::buildProject(d))) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }

    ProjectReader reader;
    reader.writeFiles = false;
    if (reader.open(path.string()) != OpenOk) {
        std::fprintf(stderr, "%s does not open\n", path.string().c_str());
        return false;
    }
    ManifestListener listener(reader);
    ExtractResources(reader, &listener);

    const auto expected = expectedFiles(d);
    std::map<std::string, std::uint64_t> listed;
    std::uint64_t largest = 0;
    std::uint64_t total = 0;
    for (const auto& e : listener.entries) {
        listed[e.fileName] = e.contentSize;
        largest = std::max(largest, e.contentSize);
        total += e.contentSize;
    }
    if (listener.failed || listed != expected || listed.size() != listener.entries.size()) {
        std::fprintf(stderr, "%s: the blocks found do not match the description\n", path.string().c_str());
        return false;
    }

    std::ofstream manifest(path.string() + ".blocks", std::ios::trunc);
    manifest << "tarnwick-bench-blocks 1 " << listener.entries.size() << "\n";
    for (const auto& e : listener.entries) {
        manifest << e.dataOffset << ' ' << e.storedLength << ' ' << e.contentSize << ' ' << (e.compressed ? 1 : 0)
                 << ' ' << e.fileName << '\n';
    }
    if (!manifest) return false;
    std::printf("  %u bytes, %zu files, %llu bytes of content, largest %llu\n", reader.fileLength,
                listener.entries.size(), static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(largest));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--scale")) {
        std::fprintf(stderr, "usage: %s OUT_DIR [--scale F]\n", argv[0]);
        return 2;
    }
    const double scale = argc == 4 ? std::atof(argv[3]) : 1.0;
    if (!(scale > 0)) {
        std::fprintf(stderr, "the scale must be a positive number\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!writeProject(dir / "large701.gmk", largeProject(scale))) return 1;
    if (!writeProject(dir / "sprites600.gm6", spriteProject(scale))) return 1;
    return 0;
}
