// Writes the fuzzer's seed projects into a folder: a rich project of every
// format version, and that project damaged in every way the project writer can
// describe (lengths, stored data, counts, names, the 7.0 preamble) or that can
// be done to the built bytes (truncation, patched fields); the same for 8.0
// and 8.1 projects (zlib records damaged, cut, of the wrong length, images
// whose length is not width x height x 4, huge counts, empty names); and
// compiled games small enough to be inputs (their runner packed), whole and
// damaged; small BMP images for the conversion to PNG.
//
// Usage: tarnwick_fuzz_seeds FOLDER   (exit 0: seeds written; 1: usage or I/O error)
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gm8_game_writer.h"
#include "gm8_project_writer.h"
#include "hostile_projects.h"
#include "project_writer.h"
#include "reader/project_reader.h"

using namespace tarnwick;
using namespace tarnwick::fixture;
using namespace tarnwick::hostile;

namespace {

class SeedFolder {
public:
    explicit SeedFolder(std::filesystem::path folder) : folder(std::move(folder)) {}

    void add(const std::string& name, const Bytes& bytes) {
        if (!writeFile((folder / name).string(), bytes)) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).string().c_str());
            ok = false;
        }
        ++count;
    }

    std::filesystem::path folder;
    int count = 0;
    bool ok = true;
};

void seedsOfVersion(SeedFolder& seeds, std::int32_t version) {
    const std::string v = std::to_string(version) + "-";
    auto add = [&](const std::string& name, const ProjectDescription& d) { seeds.add(v + name, buildProject(d)); };
    auto variant = [&](const std::string& name, const std::function<void(ProjectDescription&)>& change) {
        ProjectDescription d = richProject(version);
        change(d);
        add(name, d);
    };

    const ProjectDescription rich = richProject(version);
    add("rich", rich);
    add("empty", ProjectDescription{.version = version});

    // Truncation anywhere: in the header, the settings, each section, the last byte.
    const Bytes whole = buildProject(rich);
    for (int eighth = 0; eighth < 8; ++eighth) {
        const std::size_t cut = whole.size() * eighth / 8 + (eighth == 0 ? 20 : 0);
        seeds.add(v + "cut-" + std::to_string(cut), Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    }
    seeds.add(v + "cut-last-byte", Bytes(whole.begin(), whole.end() - static_cast<long>(rich.trailerSize) - 1));

    // Block lengths: zero, past the end, negative.
    for (std::int32_t length : {0, -1, -100, 0x7FFFFFFF, 100000}) {
        variant("sound-length-" + std::to_string(length), [&](ProjectDescription& d) { d.sounds[0].data.length = length; });
        variant("icon-length-" + std::to_string(length), [&](ProjectDescription& d) { d.settings.icon.length = length; });
    }
    // Stored data: not zlib, a stream cut short, a wrong checksum, a thousandfold expansion.
    variant("not-zlib", [](ProjectDescription& d) { d.sprites[0].subImages[0].block.data = patternBytes(30, 9); });
    variant("zlib-cut-short", [](ProjectDescription& d) {
        Bytes stream = zlibCompress(patternBytes(300, 4));
        stream.resize(stream.size() / 2);
        d.backgrounds[0].image.block.data = stream;
    });
    variant("zlib-bad-checksum", [](ProjectDescription& d) {
        Bytes stream = zlibCompress(smallBmp(7));
        stream.back() ^= 0x5A;
        d.sounds[0].data.data = stream;
    });
    variant("zlib-thousandfold", [](ProjectDescription& d) { d.sprites[0].subImages[2].block.content = Bytes(300000, 0); });
    // Content beyond the inflater's 1 MB chunks.
    variant("zlib-several-chunks", [](ProjectDescription& d) {
        d.backgrounds[0].image.block.content = Bytes(2500000, 7);
        d.backgrounds[0].image.block.level = 9;
    });
    variant("zlib-stored-deflate", [](ProjectDescription& d) {
        d.sounds[0].data.data = deflateStoredBlock(patternBytes(100, 5));
    });

    // Counts with nothing behind them, and negative counts.
    for (std::int32_t count : {0x7FFFFFFF, -1, 0x10000}) {
        const std::string c = std::to_string(count);
        variant("sound-count-" + c, [&](ProjectDescription& d) { d.soundCount = count; });
        variant("sprite-count-" + c, [&](ProjectDescription& d) { d.spriteCount = count; });
        variant("background-count-" + c, [&](ProjectDescription& d) { d.backgroundCount = count; });
        variant("subimage-count-" + c, [&](ProjectDescription& d) { d.sprites[0].subImageCount = count; });
    }
    variant("pair-count-zero", [](ProjectDescription& d) { d.settings.pairCount = 0; });

    // Names that try to leave the folder or that the file system refuses.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"dotdot-slash", "../../escape"}, {"dotdot-backslash", "..\\..\\escape"}, {"absolute", "/tmp/escape"},
        {"drive", "C:\\Windows\\escape"}, {"colon", "a:b"}, {"control", std::string("a\x01\x1f\x7f" "b\tc\n", 9)},
        {"long", std::string(300, 'n')}, {"dots", ".."}, {"empty", ""}};
    for (const auto& entry : names) {
        const std::string& label = entry.first;
        const std::string& name = entry.second;
        variant("sound-name-" + label, [&](ProjectDescription& d) { d.sounds[0].name = name; });
        variant("sound-suffix-" + label, [&](ProjectDescription& d) { d.sounds[0].suffix = name; });
        variant("sprite-name-" + label, [&](ProjectDescription& d) { d.sprites[0].name = name; });
        variant("background-name-" + label, [&](ProjectDescription& d) { d.backgrounds[0].name = name; });
    }
    variant("sound-data-flags", [](ProjectDescription& d) {
        d.sounds[0].dataFlag = 3;
        d.sounds[2].dataFlag = 2;
    });
    variant("markers-off", [](ProjectDescription& d) {
        d.settings.frontBar.marker = 11;
        d.backgrounds[0].image.marker = 0;
    });

    // Blob lengths that point backwards or far ahead, and a huge pair count.
    for (std::int32_t length : {-4, -8, -1000, 0x7FFFFFFF}) {
        seeds.add(v + "blob-length-" + std::to_string(length), withPairBlobLength(version, length));
        seeds.add(v + "blob-length-" + std::to_string(length) + "-pairs-huge",
                  withPairBlobLength(version, length, 0x7FFFFFFF));
    }

    if (version == Version701) {
        // The preamble: filler counts that overflow, point back or past the end; the seed; the check.
        const std::int32_t huge[][2] = {{0x7FFFFFFF, 0}, {0, 0x7FFFFFFF}, {0x40000000, 0x40000000},
                                        {-1, -1},        {-3, 0},         {0x3FFFFFFF, 1}};
        for (const auto& [before, after] : huge) {
            Bytes bytes = buildProject(ProjectDescription{.version = version, .fillerBefore = 0, .fillerAfter = 0});
            put32(bytes, 8, before);
            put32(bytes, 12, after);
            seeds.add(v + "filler-" + std::to_string(before) + "-" + std::to_string(after), bytes);
        }
        Bytes negativeSeed = buildProject(rich);
        put32(negativeSeed, 16 + 4 * static_cast<std::size_t>(rich.fillerBefore), -5);
        seeds.add(v + "seed-negative", negativeSeed);
        variant("seed-zero", [](ProjectDescription& d) { d.seed = 0; });
        variant("seed-max", [](ProjectDescription& d) { d.seed = 0x7FFFFFFF; });
        variant("check-703", [](ProjectDescription& d) { d.checkValue = 703; });
        variant("no-filler", [](ProjectDescription& d) { d.fillerBefore = d.fillerAfter = 0; });
    }
}

void gm8SeedsOfVersion(SeedFolder& seeds, std::int32_t version) {
    namespace gm8 = fixture::gm8;
    using Stream = gm8::Damage::Stream;
    const std::string v = std::to_string(version) + "-";
    auto add = [&](const std::string& name, const gm8::Project& d) { seeds.add(v + name, gm8::buildProject(d)); };
    auto variant = [&](const std::string& name, const std::function<void(gm8::Project&)>& change) {
        gm8::Project d = gm8::richProject(version);
        change(d);
        add(name, d);
    };

    const gm8::Project rich = gm8::richProject(version);
    add("rich", rich);
    add("empty", gm8::Project{.version = version});
    variant("bars-triggers-constants", [](gm8::Project& d) {
        d.settings.loadingBarMode = 2;
        d.settings.frontBar.exists = 0;
        d.triggers.entries = {gm8::Trigger{}, gm8::Trigger{.exists = 0}};
        d.constants.entries = {{"a", "1"}, {"b", "two"}};
    });

    // Cut anywhere: in the header, the settings, each section, the last byte.
    const gm8::LaidOut laidOut = gm8::layOutProject(rich);
    const Bytes& whole = laidOut.bytes;
    const gm8::Layout& at = laidOut.layout;
    for (const std::size_t cut : {std::size_t{20}, at.settingsBlock + 10, at.triggers + 6, at.constants + 2,
                                  at.soundBlocks[0] + 30, at.spriteBlocks[0] + 50, at.backgroundBlocks[0] + 20,
                                  at.trailer - 1}) {
        seeds.add(v + "cut-" + std::to_string(cut), Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    }

    // Records: not zlib, a wrong checksum, cut short, of no bytes, cut before
    // their fields, stored lengths of 0, -1, past the end; a thousandfold one.
    const std::vector<std::pair<std::string, std::function<void(gm8::Damage&)>>> damages = {
        {"not-zlib", [](gm8::Damage& d) { d.stream = Stream::NotZlib; }},
        {"bad-checksum", [](gm8::Damage& d) { d.stream = Stream::WrongChecksum; }},
        {"stream-cut", [](gm8::Damage& d) {
             d.stream = Stream::CutShort;
             d.streamKept = 12;
         }},
        {"record-empty", [](gm8::Damage& d) { d.cutRecordAfter = 0; }},
        {"record-cut", [](gm8::Damage& d) { d.cutRecordAfter = 41; }},
        {"length-0", [](gm8::Damage& d) { d.storedLength = 0; }},
        {"length-negative", [](gm8::Damage& d) { d.storedLength = -1; }},
        {"length-past-end", [](gm8::Damage& d) { d.storedLength = 0x7FFFFFFF; }},
        {"thousandfold", [](gm8::Damage& d) { d.zerosAfterRecord = 300000; }},
        {"one-byte-after-record", [](gm8::Damage& d) { d.zerosAfterRecord = 1; }},
        {"junk-after-stream", [](gm8::Damage& d) { d.bytesAfterStream = 8; }},
    };
    for (const auto& entry : damages) {
        const std::string& label = entry.first;
        const auto& damage = entry.second;  // a plain name, as lambdas cannot capture structured bindings in C++20
        variant("settings-" + label, [&](gm8::Project& d) { damage(d.settings.damage); });
        variant("loading-image-" + label, [&](gm8::Project& d) { damage(d.settings.loadingImage.damage); });
        variant("sound-" + label, [&](gm8::Project& d) { damage(d.sounds.entries[0].damage); });
        variant("sprite-" + label, [&](gm8::Project& d) { damage(d.sprites.entries[0].damage); });
        variant("background-" + label, [&](gm8::Project& d) { damage(d.backgrounds.entries[0].damage); });
    }

    // Fields inside the records: lengths, image sizes, counts.
    for (std::int32_t length : {-1, 0, 47, 0x7FFFFFFF}) {
        const std::string l = std::to_string(length);
        variant("image-length-" + l, [&](gm8::Project& d) { d.sprites.entries[0].subImages[1].storedLength = length; });
        variant("sound-length-" + l, [&](gm8::Project& d) { d.sounds.entries[0].dataLength = length; });
        variant("icon-length-" + l, [&](gm8::Project& d) { d.settings.iconLength = length; });
    }
    variant("image-width-negative", [](gm8::Project& d) {
        d.backgrounds.entries[0].image.width = -5;
        d.backgrounds.entries[0].image.pixelsFollow = true;
    });
    variant("image-one-side-zero", [](gm8::Project& d) { d.backgrounds.entries[0].image = gm8::bgraImage(7, 0, 1); });
    variant("image-size-wraps", [](gm8::Project& d) {
        d.backgrounds.entries[0].image = gm8::Image{800, 65536, 16385, Bytes(262144, 0x7F), std::nullopt, true};
    });
    for (std::int32_t count : {0x7FFFFFFF, -1, 0x10000}) {
        const std::string c = std::to_string(count);
        variant("sound-count-" + c, [&](gm8::Project& d) { d.sounds.count = count; });
        variant("sprite-count-" + c, [&](gm8::Project& d) { d.sprites.count = count; });
        variant("background-count-" + c, [&](gm8::Project& d) { d.backgrounds.count = count; });
        variant("trigger-count-" + c, [&](gm8::Project& d) { d.triggers.count = count; });
        variant("constant-count-" + c, [&](gm8::Project& d) { d.constants.count = count; });
        variant("subimage-count-" + c, [&](gm8::Project& d) { d.sprites.entries[0].subImageCount = count; });
    }
    variant("subimage-count-min", [](gm8::Project& d) { d.sprites.entries[0].subImageCount = INT32_MIN; });
    variant("sound-count-min", [](gm8::Project& d) { d.sounds.count = INT32_MIN; });
    variant("image-zero-width-negative-height", [](gm8::Project& d) {
        d.backgrounds.entries[0].image = gm8::Image{800, 0, -3, {}, std::nullopt, std::nullopt};
    });

    // The loading image is a BMP in a stream of its own: its header states its size.
    variant("loading-image-bomb", [](gm8::Project& d) {
        d.settings.showLoadingImage = 1;
        d.settings.loadingImage.content.resize(d.settings.loadingImage.content.size() + 300000, 0);
    });
    variant("loading-image-short", [](gm8::Project& d) {
        d.settings.showLoadingImage = 1;
        d.settings.loadingImage.content.pop_back();
    });
    variant("loading-image-not-bmp", [](gm8::Project& d) {
        d.settings.showLoadingImage = 1;
        d.settings.loadingImage.content = Bytes(100, 0x42);
    });

    // Versions: each part has the one the format gives it.
    variant("versions-settings", [](gm8::Project& d) { d.settingsVersion = 5; });
    variant("versions-sections", [](gm8::Project& d) {
        d.triggers.version = 999;
        d.sounds.version = 123;
    });
    variant("versions-records", [](gm8::Project& d) {
        d.sounds.entries[0].version = 123;
        d.sprites.entries[0].version = 999;
        d.backgrounds.entries[0].version = 800;
    });
    variant("versions-images", [](gm8::Project& d) {
        d.sprites.entries[0].subImages[0].version = 5;
        d.backgrounds.entries[0].image.version = 710;
    });

    variant("exists-flags", [](gm8::Project& d) {
        d.sounds.entries[1].exists = 2;
        d.sprites.entries[1].exists = -1;
        d.settings.showLoadingImage = 5;
    });

    // Names: empty (valid in 8.x), leaving the folder, cut at a zero byte.
    variant("names-empty", [](gm8::Project& d) {
        d.sounds.entries[0].name = d.sounds.entries[0].fileType = "";
        d.sprites.entries[0].name = d.backgrounds.entries[0].name = "";
    });
    variant("names-hostile", [](gm8::Project& d) {
        d.sounds.entries[0].name = "../../escape";
        d.sounds.entries[0].fileType = "/../x";
        d.sprites.entries[0].name = "C:\\escape";
        d.backgrounds.entries[0].name = std::string("a\0/../b", 7);
    });
}

// Compiled games small enough for the fuzzer's inputs (8.x games whose
// runner is packed, so that their data lies right behind a small image; 6.x
// games, whose data lies at 800,000), whole and damaged: cut, a junk count
// or the encrypted length past the end, records damaged as in projects,
// counts past the end, no icon, images whose streams give more than they
// state or state more than a PNG takes. A 7.0 game's data lies at 1,980,000,
// beyond the inputs' 1 MB.
void gameSeeds(SeedFolder& seeds) {
    namespace game = fixture::game;
    for (const game::Variant variant : {game::Variant::Gm80Upx, game::Variant::Gm81Upx}) {
        const std::string v = std::string(game::variantName(variant)) + "-";
        const auto change = [&](const std::string& name, const std::function<void(game::Game&)>& describe) {
            game::Game g = game::richGame(variant);
            describe(g);
            seeds.add(v + name, game::buildGame(g));
        };
        const game::LaidOut rich = game::layOutGame(game::richGame(variant));
        seeds.add(v + "rich", rich.bytes);
        for (int eighth = 1; eighth < 8; ++eighth) {
            const std::size_t cut = rich.bytes.size() * eighth / 8;
            seeds.add(v + "cut-" + std::to_string(cut), Bytes(rich.bytes.begin(), rich.bytes.begin() + static_cast<long>(cut)));
        }
        Bytes junk = rich.bytes;
        put32(junk, rich.layout.cipherHeader, 0x40000000);
        seeds.add(v + "junk-count", junk);
        Bytes length = rich.bytes;
        put32(length, rich.layout.cipherLength, 0x7FFFFFFF);
        seeds.add(v + "encrypted-length", length);
        change("sound-count", [](game::Game& g) { g.sounds.count = 0x7FFFFFFF; });
        change("sprite-version", [](game::Game& g) { g.sprites.entries[0].sprite.version = 810; });
        change("frame-length", [](game::Game& g) { g.sprites.entries[0].sprite.subImages[0].storedLength = -1; });
        change("font-length", [](game::Game& g) { g.fonts.entries[0].storedLength = 1 << 30; });
        change("record-cut", [](game::Game& g) { g.backgrounds.entries[0].damage.cutRecordAfter = 9; });
        change("settings-not-zlib", [](game::Game& g) { g.settings.loadingImage.damage.stream = fixture::gm8::Damage::Stream::NotZlib; });
        change("no-icon", [](game::Game& g) { g.icon.clear(); });
    }
    const Bytes gm6 = game::buildOlderGame(game::richOlderGame(false));
    seeds.add("gm6-rich", gm6);
    seeds.add("gm6-cut", Bytes(gm6.begin(), gm6.end() - 100));
    for (const game::Crafted crafted : {game::Crafted::NestedZlibImage6, game::Crafted::PixelImage32768}) {
        seeds.add(std::string("gm6-") + game::craftedName(crafted), game::craftedGame(crafted));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    SeedFolder seeds(argv[1]);
    for (std::int32_t version : {Version530, Version600, Version701}) seedsOfVersion(seeds, version);
    for (std::int32_t version : {Version800, Version810}) gm8SeedsOfVersion(seeds, version);
    gameSeeds(seeds);

    // Headers: no magic, a wrong version, a file that ends inside the version.
    Bytes header = buildProject(ProjectDescription{.version = Version600});
    header.resize(5);
    seeds.add("header-cut-in-version", header);
    Bytes otherVersion = buildProject(ProjectDescription{.version = Version600});
    put32(otherVersion, 4, 700);
    seeds.add("header-version-700", otherVersion);
    seeds.add("header-version-820", fixture::gm8::buildProject(fixture::gm8::Project{.version = 820}));
    seeds.add("header-no-magic", patternBytes(200, 77));
    seeds.add("header-empty", {});

    // Inputs that are BMP images, for the conversion to PNG: every layout stb reads.
    const std::vector<std::uint32_t> rgb = {0xFF00FF, 0x102030, 0xFF00FF, 0x405060, 0xFF00FF, 0xFF00FF,
                                            0x708090, 0xFF00FF, 0xFF00FF, 0x102030, 0xFF00FF, 0xFF00FF};
    const std::vector<std::uint32_t> indices = {1, 0, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1};
    const std::vector<std::uint32_t> palette = {0x102030, 0xFF00FF, 0x405060};
    seeds.add("bmp-24", bmpFromPixels(3, 4, rgb));
    seeds.add("bmp-24-top-down", bmpFromValues(3, 4, rgb, {24, true, {}, 0}));
    std::vector<std::uint32_t> argb = rgb;  // a fourth byte that is not alpha
    for (std::size_t i = 0; i < argb.size(); ++i) argb[i] |= static_cast<std::uint32_t>(i * 40) << 24;
    seeds.add("bmp-32", bmpFromValues(3, 4, argb, {32, false, {}, 0}));
    seeds.add("bmp-8", bmpFromValues(3, 4, indices, {8, false, palette, 0}));
    seeds.add("bmp-4", bmpFromValues(3, 4, indices, {4, true, palette, 0}));
    seeds.add("bmp-1", bmpFromValues(3, 4, {1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1}, {1, false, {0, 0xFF00FF}, 0}));

    std::printf("%d seeds in %s\n", seeds.count, argv[1]);
    return seeds.ok ? 0 : 1;
}
