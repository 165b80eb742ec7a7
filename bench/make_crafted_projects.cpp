// Writes small 8.x projects that declare or hold far more than they are
// worth: a loading image whose nested stream inflates to 1 GiB behind a BMP
// header that states a few bytes, a record padded with 256 MiB of zeros, a
// sprite of 10 million sub-images of 0 x 0, a stream followed by junk,
// negative counts, unknown versions and an exists flag of 2. scripts/bench.sh
// runs the tool over each (extracting, listing, testing; one thread and
// several) and checks that none takes more than 64 MiB of memory.
//
// The large streams are deflated as they are produced, never held whole.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "gm8_project_writer.h"

namespace gm8 = tarnwick::fixture::gm8;
using tarnwick::fixture::Bytes;

namespace {

// A zlib stream (level 9) of prefix, then unit repeated `repeats` times, then suffix.
Bytes deflateRepeated(const Bytes& prefix, const Bytes& unit, std::uint64_t repeats, const Bytes& suffix) {
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out;
    std::vector<std::uint8_t> room(1 << 20);
    const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = room.data();
            z.avail_out = static_cast<uInt>(room.size());
            deflate(&z, flush);
            out.insert(out.end(), room.data(), room.data() + (room.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    // Units gathered into chunks of about 1 MiB.
    Bytes chunk;
    const std::uint64_t perChunk = unit.empty() ? 0 : std::max<std::uint64_t>(1, (1 << 20) / unit.size());
    for (std::uint64_t i = 0; i < perChunk; ++i) chunk.insert(chunk.end(), unit.begin(), unit.end());
    for (std::uint64_t left = repeats; left > 0;) {
        const std::uint64_t n = std::min(left, perChunk);
        feed(chunk.data(), static_cast<std::size_t>(n * unit.size()), Z_NO_FLUSH);
        left -= n;
    }
    feed(suffix.data(), suffix.size(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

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
    for (const Crafted& c : crafted) {
        const std::filesystem::path path = dir / (std::string("crafted-") + c.name + ".gmk");
        const Bytes bytes = project(c.change);
        if (!tarnwick::fixture::writeFile(path.string(), bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
            return 1;
        }
        std::printf("  %s: %zu bytes\n", path.filename().string().c_str(), bytes.size());
    }
    return 0;
}
