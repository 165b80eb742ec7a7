// Writes the projects of the whole-program benchmark, each with a manifest
// that the baseline extractor reads instead of walking the project:
//   large701.gmk     a 7.0 project of about 200 MB: large backgrounds, sounds and
//                    sprites; mostly image and audio data that compresses
//                    somewhat, plus incompressible sounds
//   sprites600.gm6   a 6.x project with about 6,000 small sprite sub-images
//   pixels800.gmk    an 8.0 project with about 200 MB of pixels in sprites and
//                    backgrounds (which become PNG files), a loading image and sounds
//   pixels800-game.exe  the same resources in a compiled 8.0 game (the synthetic
//                    game writer: the runner's marks, the swap cipher), no manifest
// Usage: tarnwick_make_bench_projects OUT_DIR [--scale F]
//
// Manifest (PROJECT.blocks), one block per line after a header line:
//   DATA_OFFSET STORED_LENGTH CONTENT_SIZE COMPRESSED(0/1) FILE_NAME
// It is taken from a dry run of the reader over the finished project and
// checked against what the description asked for, so it lists exactly the
// files a correct extraction writes, in file order.
//
// The 8.x manifest names, after the header "tarnwick-bench-gm8 1 FILES
// LARGEST_RECORD", one output file per line in file order:
//   RECORD_OFFSET RECORD_LENGTH FORM INNER_OFFSET INNER_LENGTH WIDTH HEIGHT FILE_NAME
// the zlib record (its data's offset in the project and its stored length)
// and where the file's content lies in the inflated record; FORM is 0 for
// bytes written as they are, 1 for a zlib stream to inflate again, 2 for
// B, G, R, A pixels that become a PNG. The offsets are worked out from the
// description and checked against the records' bytes and a dry run of the reader.
#include <algorithm>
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

#include "gm8_game_writer.h"
#include "gm8_project_writer.h"
#include "project_writer.h"
#include "reader/project_reader.h"
#include "walk/extract_resources.h"

using namespace tarnwick;
using tarnwick::fixture::Bytes;
namespace gm8 = tarnwick::fixture::gm8;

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

// 8.x pixels: a sprite frame is a shaded disc with a soft edge on transparent
// pixels that keep a key colour; a background is an opaque painted-looking
// gradient with some noise. Both compress about as real ones do.
gm8::Image spriteFrame(int size, std::uint32_t seed, int frame) {
    Noise noise(seed * 131 + static_cast<std::uint32_t>(frame));
    gm8::Image image;
    image.width = image.height = size;
    image.bgra.reserve(static_cast<std::size_t>(size) * size * 4);
    const double centre = size / 2.0;
    const double radius = size * (0.32 + 0.04 * (frame % 4));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - centre, y - centre);
            const std::uint32_t n = noise.next();
            if (d > radius + 2) {
                image.bgra.insert(image.bgra.end(), {0x40, 0xFF, 0x40, 0});
                continue;
            }
            const auto alpha = static_cast<std::uint8_t>(d > radius ? 255 * (radius + 2 - d) / 2 : 255);
            image.bgra.insert(image.bgra.end(), {static_cast<std::uint8_t>(60 + y * 100 / size + (n & 7)),
                                                 static_cast<std::uint8_t>(90 + x * 120 / size + ((n >> 8) & 7)),
                                                 static_cast<std::uint8_t>(150 + (seed & 63) + ((n >> 16) & 3)), alpha});
        }
    }
    return image;
}

gm8::Image backgroundPixels(int width, int height, std::uint32_t seed) {
    Noise noise(seed);
    gm8::Image image;
    image.width = width;
    image.height = height;
    image.bgra.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t n = (x + 3 * y) % 3 == 0 ? noise.next() & 0x030303u : 0;
            image.bgra.insert(image.bgra.end(), {static_cast<std::uint8_t>((x + y) * 128 / (width + height) + 64 + (n & 3)),
                                                 static_cast<std::uint8_t>(y * 255 / height + ((n >> 8) & 3)),
                                                 static_cast<std::uint8_t>((x * 255 / width + seed) + ((n >> 16) & 3)),
                                                 255});
        }
    }
    return image;
}

gm8::Project gm8Project(double scale) {
    auto count = [scale](int n) { return std::max(1, static_cast<int>(std::lround(n * scale))); };
    gm8::Project d;
    d.version = Version800;
    d.settings.showLoadingImage = 1;
    d.settings.loadingImage.content = gradientBmp(640, 480, 3, 2, 3);
    for (int i = 0; i < count(4); ++i) {
        gm8::Sound s;
        s.name = "music_" + std::to_string(i);
        s.data = wavSound(44100 * 5, 100 + static_cast<std::uint32_t>(i));  // 5 s, 0.9 MB
        d.sounds.entries.push_back(std::move(s));
    }
    // 30 sprites of 8 frames of 256 x 256 (256 KiB each) and 35 backgrounds of
    // 1024 x 1024 (4 MiB each): 200 MiB of pixels.
    for (int i = 0; i < count(30); ++i) {
        gm8::Sprite sprite;
        sprite.name = "spr_actor_" + std::to_string(i);
        for (int frame = 0; frame < 8; ++frame) sprite.subImages.push_back(spriteFrame(256, 300 + static_cast<std::uint32_t>(i), frame));
        d.sprites.entries.push_back(std::move(sprite));
    }
    for (int i = 0; i < count(35); ++i) {
        gm8::Background b;
        b.name = "bg_scene_" + std::to_string(i);
        b.image = backgroundPixels(1024, 1024, 400 + static_cast<std::uint32_t>(i));  // 4 MiB
        d.backgrounds.entries.push_back(std::move(b));
    }
    return d;
}

// One output file of an 8.x project, for its manifest.
struct Gm8ManifestEntry {
    std::size_t recordBlock;  // the zblock's length field in the project
    const Bytes* record;      // its inflated bytes, as the writer made them
    int form;                 // 0 as stored, 1 zlib, 2 pixels
    std::size_t innerOffset;
    std::size_t innerLength;
    int width = 0;
    int height = 0;
    std::string fileName;
    const Bytes* expected;    // what must lie at innerOffset in the record
};

std::size_t stringSize(const std::string& text) { return 4 + text.size(); }

// The inflated records of a project, as the writer lays them out; each is
// the content of one zblock.
struct Gm8Records {
    Bytes settings;
    std::vector<Bytes> sounds, sprites, backgrounds;
};

Gm8Records gm8Records(const gm8::Project& d) {
    Gm8Records records;
    records.settings = gm8::settingsRecord(d.settings);
    for (const auto& sound : d.sounds.entries) records.sounds.push_back(gm8::soundRecord(sound));
    for (const auto& sprite : d.sprites.entries) records.sprites.push_back(gm8::spriteRecord(sprite));
    for (const auto& background : d.backgrounds.entries) records.backgrounds.push_back(gm8::backgroundRecord(background));
    return records;
}

// Where the content of every output file lies, worked out from the layout of
// each record (see docs/format.md).
std::vector<Gm8ManifestEntry> gm8Entries(const gm8::Project& d, const gm8::Layout& layout, const Gm8Records& records) {
    std::vector<Gm8ManifestEntry> entries;
    const gm8::Settings& s = d.settings;
    const Bytes* settings = &records.settings;
    std::size_t at = 92 + 4 + 4;  // 23 integers, bar mode (not 2), loading image flag
    if (s.showLoadingImage != 0) {
        at += 4;  // the image's exists flag
        const std::size_t stream = gm8::zblock(s.loadingImage.content).size() - 4;
        entries.push_back({layout.settingsBlock, settings, 1, at + 4, stream, 0, 0, "various_loading_image.bmp", nullptr});
        at += 4 + stream;
    }
    at += 12;
    entries.push_back({layout.settingsBlock, settings, 0, at + 4, s.icon.size(), 0, 0, "various_gameicon.ico", &s.icon});
    for (std::size_t i = 0; i < d.sounds.entries.size(); ++i) {
        const gm8::Sound& sound = d.sounds.entries[i];
        const std::size_t data = 4 + stringSize(sound.name) + 8 + 4 + 4 + stringSize(sound.fileType) +
                                 stringSize(sound.fileName) + 4 + 4;
        entries.push_back({layout.soundBlocks[i], &records.sounds[i], 0, data, sound.data->size(), 0, 0,
                           "sound_" + sound.name + "[" + std::to_string(i) + "]" + sound.fileType, &*sound.data});
    }
    for (std::size_t i = 0; i < d.sprites.entries.size(); ++i) {
        const gm8::Sprite& sprite = d.sprites.entries[i];
        std::size_t pixelsAt = 4 + stringSize(sprite.name) + 8 + 4 + 4 + 4 + 4;
        for (std::size_t f = 0; f < sprite.subImages.size(); ++f) {
            const gm8::Image& image = sprite.subImages[f];
            pixelsAt += 12 + 4;
            entries.push_back({layout.spriteBlocks[i], &records.sprites[i], 2, pixelsAt, image.bgra.size(), image.width, image.height,
                               "sprite_" + sprite.name + "(" + std::to_string(f) + ")[" + std::to_string(i) + "].png",
                               &image.bgra});
            pixelsAt += image.bgra.size();
        }
    }
    for (std::size_t i = 0; i < d.backgrounds.entries.size(); ++i) {
        const gm8::Background& background = d.backgrounds.entries[i];
        const std::size_t pixelsAt = 4 + stringSize(background.name) + 8 + 4 + 28 + 12 + 4;
        entries.push_back({layout.backgroundBlocks[i], &records.backgrounds[i], 2, pixelsAt, background.image.bgra.size(), background.image.width,
                           background.image.height,
                           "background_" + background.name + "[" + std::to_string(i) + "].png", &background.image.bgra});
    }
    return entries;
}

std::uint32_t littleEndianAt(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

class Gm8Listener : public ResourceListener {
public:
    bool onEvent(std::int32_t, std::intptr_t, std::int32_t) override { return true; }
    void onResourceBlock(const ResourceBlock& block) override {
        if (block.result != BlockOk) failed = true;
        files.emplace_back(std::string(block.fileName), block.report.storedSize);
    }
    std::vector<std::pair<std::string, std::uint64_t>> files;  // name, stored size
    bool failed = false;
};

bool writeGm8Project(const std::filesystem::path& path, const gm8::Project& d) {
    std::printf("writing %s ...\n", path.string().c_str());
    std::fflush(stdout);
    const gm8::LaidOut laidOut = gm8::layOutProject(d);
    if (!fixture::writeFile(path.string(), laidOut.bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    const Gm8Records records = gm8Records(d);
    const std::vector<Gm8ManifestEntry> entries = gm8Entries(d, laidOut.layout, records);

    // Every content lies where the manifest says.
    std::uint64_t largestRecord = 0;
    std::uint64_t pixels = 0;
    for (const Gm8ManifestEntry& e : entries) {
        const Bytes& record = *e.record;
        largestRecord = std::max<std::uint64_t>(largestRecord, record.size());
        if (e.form == 2) pixels += e.innerLength;
        const bool inside = e.innerOffset + e.innerLength <= record.size();
        if (!inside || (e.expected && !std::equal(e.expected->begin(), e.expected->end(),
                                                  record.begin() + static_cast<std::ptrdiff_t>(e.innerOffset)))) {
            std::fprintf(stderr, "%s: %s is not where the manifest says\n", path.string().c_str(), e.fileName.c_str());
            return false;
        }
    }
    // ... and the reader writes exactly these files, in this order.
    ProjectReader reader;
    OutputFolder listing = OutputFolder::dryRun();
    Gm8Listener listener;
    if (reader.open(path.string()) != OpenOk) return false;
    ExtractResources(reader, listing, &listener);
    bool same = !listener.failed && listener.files.size() == entries.size();
    for (std::size_t i = 0; same && i < entries.size(); ++i) {
        same = listener.files[i].first == entries[i].fileName &&
               (entries[i].form == 1 || listener.files[i].second == entries[i].innerLength);
    }
    if (!same) {
        std::fprintf(stderr, "%s: the files the reader finds do not match the manifest\n", path.string().c_str());
        return false;
    }

    std::ofstream manifest(path.string() + ".blocks", std::ios::trunc);
    manifest << "tarnwick-bench-gm8 1 " << entries.size() << ' ' << largestRecord << "\n";
    for (const Gm8ManifestEntry& e : entries) {
        manifest << e.recordBlock + 4 << ' ' << littleEndianAt(laidOut.bytes, e.recordBlock) << ' ' << e.form << ' ' << e.innerOffset << ' '
                 << e.innerLength << ' ' << e.width << ' ' << e.height << ' ' << e.fileName << '\n';
    }
    if (!manifest) return false;
    std::printf("  %zu bytes, %zu files, %llu bytes of pixels, largest record %llu\n", laidOut.bytes.size(),
                entries.size(), static_cast<unsigned long long>(pixels),
                static_cast<unsigned long long>(largestRecord));
    return true;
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
    OutputFolder listing = OutputFolder::dryRun();
    if (reader.open(path.string()) != OpenOk) {
        std::fprintf(stderr, "%s does not open\n", path.string().c_str());
        return false;
    }
    ManifestListener listener(reader);
    ExtractResources(reader, listing, &listener);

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

// The 8.0 benchmark project's resources as a compiled 8.0 game. A game stores
// the bar images whenever the bar is shown: two small stock-sized images more.
bool writeGame(const std::filesystem::path& path, const gm8::Project& d) {
    namespace game = fixture::game;
    game::Game g;
    g.variant = game::Variant::Gm80;
    g.settings = d.settings;
    g.icon = d.settings.icon;
    g.sounds = d.sounds;
    for (const gm8::Sprite& sprite : d.sprites.entries) g.sprites.entries.push_back({sprite, 0, std::nullopt});
    g.backgrounds = d.backgrounds;
    if (!fixture::writeFile(path.string(), game::buildGame(g))) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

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
    const gm8::Project pixels = gm8Project(scale);
    if (!writeGm8Project(dir / "pixels800.gmk", pixels)) return 1;
    if (!writeGame(dir / "pixels800-game.exe", pixels)) return 1;
    return 0;
}
