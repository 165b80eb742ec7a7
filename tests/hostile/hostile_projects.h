// Projects for hostile-input tests and fuzzer seeds: a project with every kind
// of resource, and the offsets needed to damage fields the project writer
// fills on its own (blob lengths, the pair count, 7.0 preamble fields).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "project_writer.h"
#include "reader/project_reader.h"

namespace tarnwick::hostile {

using fixture::Bytes;

inline Bytes smallBmp(std::uint32_t tint) {
    return fixture::makeBmp(4, 3, [tint](int x, int y) { return tint ^ static_cast<std::uint32_t>(x * 40 + y * 7000); });
}

inline fixture::Block compressedBlock(Bytes content) {
    fixture::Block block;
    block.content = std::move(content);
    return block;
}

inline fixture::Image image(Bytes content) { return fixture::Image{10, compressedBlock(std::move(content))}; }

// Every kind of resource, absent entries and images without blocks:
// settings: front bar (written), back bar (marker 0), loading image (written), icon (stored);
// sounds: 0 "shot" with data, 1 absent, 2 "silent" without data;
// sprites: 0 "hero" with sub-images 0 and 2 written, 1 absent, 2 "bare" without sub-images;
// backgrounds: 0 "sky" with an image, 1 "blank" without.
inline fixture::ProjectDescription richProject(std::int32_t version) {
    fixture::ProjectDescription d;
    d.version = version;
    d.settings.loadingBarMode = 2;
    d.settings.frontBar = image(smallBmp(0x102030));
    d.settings.backBar.marker = 0;
    d.settings.loadingImageFlag = 1;
    d.settings.loadingImage = image(smallBmp(0x405060));
    d.settings.icon = fixture::storedBlock(fixture::icoFromPixels(2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF}));
    d.settings.pairCount = 2;
    d.settings.blobCount600 = 2;

    fixture::Sound shot;
    shot.name = "shot";
    shot.data = compressedBlock(fixture::patternBytes(40, 1));
    fixture::Sound absent;
    absent.flag = 0;
    fixture::Sound silent;
    silent.name = "silent";
    silent.suffix = ".mid";
    silent.hasData = false;
    d.sounds = {shot, absent, silent};

    fixture::Sprite hero;
    hero.name = "hero";
    hero.subImages = {image(smallBmp(1)), fixture::Image{0, {}}, image(smallBmp(2))};
    fixture::Sprite none;
    none.flag = 0;
    fixture::Sprite bare;
    bare.name = "bare";
    d.sprites = {hero, none, bare};

    fixture::Background sky;
    sky.name = "sky";
    sky.image = image(smallBmp(3));
    fixture::Background blank;
    blank.name = "blank";
    blank.imageFlag = 0;
    d.backgrounds = {sky, blank};
    return d;
}

// A whole richProject() writes 7 files: two settings images, the icon, one
// sound, two sub-images and one background.
// The files a whole plainProject() gives: the same without the loading images.
inline constexpr int PlainProjectFiles = 5;

// richProject() without loading images and with one pair of blobs, so that the
// offsets of its settings fields follow from the icon's size alone.
inline fixture::ProjectDescription plainProject(std::int32_t version) {
    fixture::ProjectDescription d = richProject(version);
    d.settings.loadingBarMode = 0;
    d.settings.loadingImageFlag = 0;
    d.settings.pairCount = 1;
    d.settings.blobCount600 = 1;
    return d;
}

inline std::uint32_t walkStart(const fixture::PlainProject& plain, std::int32_t version) {
    if (version == Version701) return plain.encodedFrom + 111;
    return version == Version600 ? 112 : 124;
}

// Offset of the settings pair count in a laid-out plainProject(): behind the
// mode, the loading image flag, 12 bytes, the icon block, 16 bytes, a 37-byte
// blob, then in 701 a 5-byte blob and 8 bytes, elsewhere 12 bytes, then an
// 11-byte blob. The first blob of the first pair follows the count.
inline std::uint32_t pairCountOffset(const fixture::ProjectDescription& d, const fixture::PlainProject& plain) {
    const auto icon = static_cast<std::uint32_t>(d.settings.icon.content.size());
    std::uint32_t offset = walkStart(plain, d.version) + 4 + 4 + 12 + 4 + icon + 16 + 4 + 37;
    offset += d.version == Version701 ? 4 + 5 + 8 : 12;
    return offset + 4 + 11;
}

using fixture::get32;
using fixture::put32;

// The file as stored: a laid-out project, encoded when it is a 7.0 one.
inline Bytes stored(fixture::PlainProject plain, const fixture::ProjectDescription& d) {
    if (d.version == Version701) fixture::encodeFormat7(plain.bytes, plain.encodedFrom, d.seed);
    return std::move(plain.bytes);
}

// plainProject() with the first blob of the settings pairs given length, and
// optionally another pair count. pairCountAt receives the offset of the pair
// count in the file; the blob's length follows it.
inline Bytes withPairBlobLength(std::int32_t version, std::int32_t length, std::int32_t pairCount = 1,
                                std::uint32_t* pairCountAt = nullptr) {
    const fixture::ProjectDescription d = plainProject(version);
    fixture::PlainProject plain = fixture::layOutProject(d);
    const std::uint32_t pairs = pairCountOffset(d, plain);
    // The writer lays out one pair whose first blob is 3 bytes long.
    if (get32(plain.bytes, pairs) != 1 || get32(plain.bytes, pairs + 4) != 3) {
        throw std::logic_error("the settings layout changed: pairCountOffset is out of date");
    }
    put32(plain.bytes, pairs, pairCount);
    put32(plain.bytes, pairs + 4, length);
    if (pairCountAt) *pairCountAt = pairs;
    return stored(std::move(plain), d);
}

}  // namespace tarnwick::hostile
