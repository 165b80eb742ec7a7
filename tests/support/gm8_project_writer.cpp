/*
 * Serializes a described project into the record-and-zblock byte layout for tests, optionally
 * damaging each part. layOutProject writes the fixed header first: magic, version, game id, a
 * 16-byte guid and the settings version. It then writes the settings zblock, the triggers, the
 * plain constants, and the sounds, sprites and backgrounds, each section through the section
 * template. Every resource record is built by its *Record function, and zblock then compresses it
 * and applies that entry's Damage. The resulting Layout keeps the starting offsets of each part so
 * that tests can cut or patch the bytes.
 */
#include "gm8_project_writer.h"

#include "record_bytes.h"

#include <algorithm>
#include <bit>

namespace tarnwick::fixture::gm8 {

namespace {

// Days since 1899-12-30, as every "last changed" field counts them: 2012-04-03 18:00.
constexpr double LastChanged = 41002.75;

// Adds the image layout shared by sprite sub-images and background images to the plain field
// writers of RecordBytes.
class Record : public RecordBytes {
public:
    // The stored length and the pixels follow only when pixelsFollow says so or, by default, when
    // both sides are non-zero, so a 0 x 0 image is just 12 bytes. The stored length may also
    // differ from the number of bytes actually written.
    void image(const Image& image) {
        int32(image.version);
        int32(image.width);
        int32(image.height);
        if (image.pixelsFollow.value_or(image.width != 0 && image.height != 0)) {
            int32(image.storedLength.value_or(static_cast<std::int32_t>(image.bgra.size())));
            raw(image.bgra);
        }
    }
};

// A BMP of size x size whose colours depend on seed, for the settings images.
Bytes smallBmp(int size, std::uint32_t seed) {
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(size) * size);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = (seed * 0x9E3779B9u + static_cast<std::uint32_t>(i) * 0x10204u) & 0xFFFFFF;
    return bmpFromPixels(size, size, rgb);
}

// The count is either the override or the number of entries laid out, so the two can disagree on
// purpose. Before each entry, the offset of its zblock's length field is pushed to blocks when
// blocks is given. These offsets are absolute within out, because out is the whole file.
template <typename Entry, typename MakeRecord>
void section(Record& out, const Section<Entry>& s, std::vector<std::size_t>* blocks, MakeRecord&& makeRecord) {
    out.int32(s.version);
    out.int32(s.count.value_or(static_cast<std::int32_t>(s.entries.size())));
    for (const Entry& entry : s.entries) {
        if (blocks) blocks->push_back(out.size());
        out.raw(zblock(makeRecord(entry), entry.damage));
    }
}

}  // namespace

// A width or height of zero or less keeps the sizes but leaves bgra empty. For example, at 4 x 3
// the only non-border pixels are (1,1) and (2,1), and both sit next to the border. With seed 1,
// pixel (1,1) gets shade 31 + 7 + 13 = 51, giving bytes 51, 6, 201 and alpha 64 + 51 = 115.
Image bgraImage(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    Image image;
    image.width = width;
    image.height = height;
    if (width <= 0 || height <= 0) return image;
    image.bgra.reserve(static_cast<std::size_t>(width) * height * 4);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool nextToBorder = !border && (x == 1 || y == 1 || x == width - 2 || y == height - 2);
            const std::uint32_t shade = seed * 31 + static_cast<std::uint32_t>(x * 7 + y * 13);
            if (border) {
                image.bgra.insert(image.bgra.end(), {0x40, 0xFF, 0x40, 0});  // key colour, transparent
            } else {
                const auto alpha = static_cast<std::uint8_t>(nextToBorder ? 64 + (shade & 127) : 255);
                image.bgra.insert(image.bgra.end(), {static_cast<std::uint8_t>(shade), static_cast<std::uint8_t>(shade >> 3),
                                                     static_cast<std::uint8_t>(200 + (seed & 55)), alpha});
            }
        }
    }
    return image;
}

// Bars use seeds 1 and 2 at 4 x 4 and the loading image uses seed 3 at 6 x 6, so no two inflated
// images are equal. The icon is a fully opaque 16 x 16 image.
Settings::Settings() {
    backBar.content = smallBmp(4, 1);
    frontBar.content = smallBmp(4, 2);
    loadingImage.content = smallBmp(6, 3);
    std::vector<std::uint32_t> argb(16 * 16);
    for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010305u);
    icon = icoFromPixels(16, argb);
}

// Steps run in this order: cut the record, pad it with zeros, compress it (or take rawStream),
// spoil the stream, append filler bytes, then prefix the length. For example, a 20-byte stream
// with bytesAfterStream 3 is stored as the length 23 followed by 23 bytes.
Bytes zblock(const Bytes& record, const Damage& damage) {
    Bytes content = record;
    // A cut at or past the record's end is ignored rather than growing the record.
    if (damage.cutRecordAfter && *damage.cutRecordAfter < content.size()) content.resize(*damage.cutRecordAfter);
    content.resize(content.size() + damage.zerosAfterRecord, 0);
    // Level 6 begins 78 9C, as in the real files.
    Bytes stream = damage.rawStream ? *damage.rawStream : zlibCompress(content, 6);
    switch (damage.stream) {
    case Damage::Stream::Intact: break;
    case Damage::Stream::NotZlib:
        stream = patternBytes(stream.size(), 0xBAD);
        stream[0] = 0xFF;  // compression method 15: not deflate
        break;
    case Damage::Stream::WrongChecksum: stream.back() ^= 0x01; break;
    // Taking the minimum with size - 1 makes sure at least one byte is lost, even when streamKept
    // is as large as the whole stream.
    case Damage::Stream::CutShort: stream.resize(std::min(damage.streamKept, stream.size() - 1)); break;
    }
    stream.resize(stream.size() + damage.bytesAfterStream, 0x5A);
    Bytes block;
    // Without an override, the length also counts the 0x5A filler, so a reader takes the filler as
    // part of the stream.
    appendLe32(block, static_cast<std::uint32_t>(damage.storedLength.value_or(static_cast<std::int32_t>(stream.size()))));
    const std::size_t start = block.size();
    block.resize(start + stream.size());
    std::copy(stream.begin(), stream.end(), block.begin() + static_cast<std::ptrdiff_t>(start));
    return block;
}

// Fields appear only as the flags require: the bar images only when loadingBarMode is 2, and the
// loading image's flag only when showLoadingImage is non-zero. Each image zblock follows only when
// its own exists flag is non-zero. Each image zblock carries its own Damage, separate from the
// settings zblock's.
Bytes settingsRecord(const Settings& s) {
    Record r;
    for (std::int32_t option : s.options) r.int32(option);
    r.int32(s.loadingBarMode);
    if (s.loadingBarMode == 2) {
        for (const SettingsImage* bar : {&s.backBar, &s.frontBar}) {
            r.int32(bar->exists);
            if (bar->exists != 0) r.raw(zblock(bar->content, bar->damage));
        }
    }
    r.int32(s.showLoadingImage);
    if (s.showLoadingImage != 0) {
        r.int32(s.loadingImage.exists);
        if (s.loadingImage.exists != 0) r.raw(zblock(s.loadingImage.content, s.loadingImage.damage));
    }
    r.int32(s.imagePartlyTransparent);
    r.int32(s.alpha);
    r.int32(s.scaleProgressBar);
    r.int32(s.iconLength.value_or(static_cast<std::int32_t>(s.icon.size())));
    r.raw(s.icon);
    for (std::int32_t errorOption : {1, 0, 0, 0}) r.int32(errorOption);  // show, log, abort, uninitialised = 0
    r.string(s.author);
    r.string(s.gameVersion);
    r.float64(LastChanged);
    r.string(s.information);
    for (std::int32_t part : {1, 0, 0, 0}) r.int32(part);  // major, minor, release, build
    r.string(s.company);
    r.string(s.product);
    r.string(s.copyright);
    r.string(s.description);
    r.float64(LastChanged);
    return std::move(r.bytes);
}

Bytes triggerRecord(const Trigger& t) {
    Record r;
    r.int32(t.exists);
    // An exists value of 0 makes a 4-byte record. Any other value writes the whole record.
    if (t.exists == 0) return std::move(r.bytes);
    // The trigger record version is always 800 and is not taken from Trigger.
    r.int32(800);
    r.string(t.name);
    r.string(t.condition);
    r.int32(t.moment);
    r.string(t.constantName);
    return std::move(r.bytes);
}

Bytes soundRecord(const Sound& s) {
    Record r;
    r.int32(s.exists);
    if (s.exists == 0) return std::move(r.bytes);
    r.string(s.name);
    r.float64(LastChanged);
    r.int32(s.version);
    r.int32(s.kind);
    r.string(s.fileType);
    r.string(s.fileName);
    // The flag and the data are independent, so a flag of 1 without data writes no length or
    // bytes. That lets a record claim data it does not hold.
    r.int32(s.dataExistsFlag.value_or(s.data ? 1 : 0));
    if (s.data) {
        r.int32(s.dataLength.value_or(static_cast<std::int32_t>(s.data->size())));
        r.raw(*s.data);
    }
    r.int32(s.effects);
    r.float64(s.volume);
    r.float64(s.pan);
    r.int32(s.preload);
    return std::move(r.bytes);
}

Bytes spriteRecord(const Sprite& s) {
    Record r;
    r.int32(s.exists);
    if (s.exists == 0) return std::move(r.bytes);
    r.string(s.name);
    r.float64(LastChanged);
    r.int32(s.version);
    r.int32(s.originX);
    r.int32(s.originY);
    // An overridden count is stored as given, while every image in subImages is still written.
    r.int32(s.subImageCount.value_or(static_cast<std::int32_t>(s.subImages.size())));
    for (const Image& image : s.subImages) r.image(image);
    for (std::int32_t value : s.mask) r.int32(value);
    return std::move(r.bytes);
}

Bytes backgroundRecord(const Background& b) {
    Record r;
    r.int32(b.exists);
    if (b.exists == 0) return std::move(r.bytes);
    r.string(b.name);
    r.float64(LastChanged);
    r.int32(b.version);
    for (std::int32_t value : b.tiles) r.int32(value);
    r.image(b.image);
    return std::move(r.bytes);
}

// The header fields take 4 + 4 + 4 + 16 + 4 bytes, so settingsBlock is always 32. Trigger zblock
// offsets are not kept.
LaidOut layOutProject(const Project& p) {
    LaidOut out;
    Layout& layout = out.layout;
    Record file;
    file.int32(p.magic);
    file.int32(p.version);
    file.int32(p.gameId);
    file.raw(Bytes(p.guid.begin(), p.guid.end()));
    file.int32(p.settingsVersion);
    layout.settingsBlock = file.size();
    file.raw(zblock(settingsRecord(p.settings), p.settings.damage));

    layout.triggers = file.size();
    section(file, p.triggers, nullptr, triggerRecord);
    // A time stamp follows the triggers and the constants, but none follows sounds, sprites or
    // backgrounds.
    file.float64(LastChanged);

    layout.constants = file.size();
    // Constants are plain name and value strings in the file itself, with no zblocks, so they
    // cannot be damaged.
    file.int32(p.constants.version);
    file.int32(p.constants.count.value_or(static_cast<std::int32_t>(p.constants.entries.size())));
    for (const Constant& constant : p.constants.entries) {
        file.string(constant.name);
        file.string(constant.value);
    }
    file.float64(LastChanged);

    layout.sounds = file.size();
    section(file, p.sounds, &layout.soundBlocks, soundRecord);
    layout.sprites = file.size();
    section(file, p.sprites, &layout.spriteBlocks, spriteRecord);
    layout.backgrounds = file.size();
    section(file, p.backgrounds, &layout.backgroundBlocks, backgroundRecord);

    layout.trailer = file.size();
    // The trailer starts where the backgrounds end, so cutting the file at layout.trailer removes
    // only bytes that are never read.
    file.raw(patternBytes(p.trailerSize, 0x8080));
    out.bytes = std::move(file.bytes);
    return out;
}

Bytes buildProject(const Project& project) { return layOutProject(project).bytes; }

// loadingBarMode stays 1, so no bar images are written, while showLoadingImage 1 writes the
// loading image zblock. "silent" has no data, so its flag is 0. "blank" keeps a 0 x 0 image and
// therefore writes no pixels.
Project richProject(std::int32_t version) {
    Project d;
    d.version = version;
    d.settings.showLoadingImage = 1;
    Sound shot;
    shot.name = "shot";
    shot.data = patternBytes(40, 1);
    Sound deletedSound;
    deletedSound.exists = 0;
    Sound silent;
    silent.name = "silent";
    silent.fileType = "";
    d.sounds.entries = {shot, deletedSound, silent};
    Sprite hero;
    hero.name = "hero";
    hero.subImages = {bgraImage(4, 3, 1), bgraImage(4, 3, 2)};
    Sprite deletedSprite;
    deletedSprite.exists = 0;
    Sprite bare;
    bare.name = "bare";
    Sprite unnamed;
    unnamed.name = "";
    unnamed.subImages = {bgraImage(3, 3, 3)};
    d.sprites.entries = {hero, deletedSprite, bare, unnamed};
    Background sky;
    sky.name = "sky";
    sky.image = bgraImage(5, 2, 3);
    Background blank;
    blank.name = "blank";
    d.backgrounds.entries = {sky, blank};
    return d;
}

}  // namespace tarnwick::fixture::gm8
