// Writes small 8.x projects that declare or hold far more than they are
// worth: a loading image whose nested stream inflates to 1 GiB behind a BMP
// header that states a few bytes, a record padded with 256 MiB of zeros, a
// sprite of 10 million sub-images of 0 x 0, a stream followed by junk,
// negative counts, unknown versions and an exists flag of 2; and the crafted
// compiled games of the synthetic game writer (game::craftedGame: icon
// resources that name an icon 57,000 times or point back at themselves, a
// 32768 x 32768 font atlas, nested zlib images in 6.x and 7.0 games, a
// collision mask of 2^31 x 2^31). scripts/bench.sh runs the tool over each
// (extracting, listing, testing; one thread and several) and checks that
// none takes more than 64 MiB of memory.
//
// The large streams are deflated as they are produced, never held whole.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>


#include "gm8_game_writer.h"
#include "gm8_project_writer.h"

namespace gm8 = tarnwick::fixture::gm8;
using tarnwick::fixture::Bytes;
using tarnwick::fixture::deflateRepeated;

namespace {

Bytes le32(std::int32_t value) {
    Bytes bytes;
    tarnwick::fixture::appendLe32(bytes, static_cast<std::uint32_t>(value));
    return bytes;
}

Bytes smallBmp() {
    return tarnwick::fixture::bmpFromPixels(6, 6, std::vector<std::uint32_t>(36, 0x336699));
}

// A project with one sound, one sprite and one background, changed by change.
Bytes project(const std::function<void(gm8::Project&)>& change) {
    gm8::Project d;
    gm8::Sound sound;
    sound.name = "shot";
    sound.data = tarnwick::fixture::patternBytes(4000, 1);
    d.sounds.entries = {sound};
    gm8::Sprite sprite;
    sprite.name = "hero";
    sprite.subImages = {gm8::bgraImage(32, 32, 1)};
    d.sprites.entries = {sprite};
    gm8::Background background;
    background.name = "sky";
    background.image = gm8::bgraImage(64, 64, 2);
    d.backgrounds.entries = {background};
    change(d);
    return gm8::buildProject(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);

    struct Crafted {
        const char* name;
        std::function<void(gm8::Project&)> change;
    };
    const std::vector<Crafted> crafted = {
        {"nested-bomb",
         [](gm8::Project& d) {
             // A 6 x 6 BMP, then 1 GiB of zeros, in the loading image's own stream.
             d.settings.showLoadingImage = 1;
             d.settings.loadingImage.damage.rawStream = deflateRepeated(smallBmp(), {0}, std::uint64_t{1} << 30, {});
         }},
        {"padded-record",
         [](gm8::Project& d) {
             d.sprites.entries[0].damage.rawStream =
                 deflateRepeated(gm8::spriteRecord(d.sprites.entries[0]), {0}, std::uint64_t{256} << 20, {});
         }},
        {"junk-after-stream", [](gm8::Project& d) { d.sprites.entries[0].damage.bytesAfterStream = 4096; }},
        {"ten-million-sub-images",
         [](gm8::Project& d) {
             // The record up to its count, 10 million images of 0 x 0, then the collision fields.
             gm8::Sprite head = d.sprites.entries[0];
             head.subImages.clear();
             head.subImageCount = 10000000;
             const Bytes whole = gm8::spriteRecord(head);
             const Bytes prefix(whole.begin(), whole.end() - 32);
             const Bytes mask(whole.end() - 32, whole.end());
             Bytes image = le32(800);
             for (const std::uint8_t b : le32(0)) image.push_back(b);
             for (const std::uint8_t b : le32(0)) image.push_back(b);
             d.sprites.entries[0].damage.rawStream = deflateRepeated(prefix, image, 10000000, mask);
         }},
        {"negative-sound-count", [](gm8::Project& d) { d.sounds.count = -1; }},
        {"unknown-sound-version", [](gm8::Project& d) { d.sounds.entries[0].version = 123; }},
        {"unknown-section-version", [](gm8::Project& d) { d.sprites.version = 999; }},
        {"unknown-image-version", [](gm8::Project& d) { d.sprites.entries[0].subImages[0].version = 5; }},
        {"exists-flag-2", [](gm8::Project& d) { d.backgrounds.entries[0].exists = 2; }},
    };
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        const std::filesystem::path path = dir / name;
        if (!tarnwick::fixture::writeFile(path.string(), bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
            return false;
        }
        std::printf("  %s: %zu bytes\n", name.c_str(), bytes.size());
        return true;
    };
    for (const Crafted& c : crafted) {
        if (!write(std::string("crafted-") + c.name + ".gmk", project(c.change))) return 1;
    }
    namespace game = tarnwick::fixture::game;
    for (const game::Crafted c : game::EveryCrafted) {
        if (!write(std::string("crafted-game-") + game::craftedName(c) + ".exe", game::craftedGame(c))) return 1;
    }
    return 0;
}
