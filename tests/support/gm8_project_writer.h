// Lays out whole Game Maker 8.0 / 8.1 projects (format 800 and 810) from a
// description, for tests, benchmarks and fuzz seeds: the header, the settings
// record, triggers, constants, sounds, sprites and backgrounds, then a few
// bytes of trailer that no walk reads.
//
// The whole file is plain. Every zblock (an int byte count, then one zlib
// stream) inflates to one record that ends on its last byte, as in the real
// files. Each zblock can be damaged on its own (Damage); counts can be stored
// instead of the numbers of entries laid out; a cut file is the built bytes cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project_writer.h"

namespace tarnwick::fixture::gm8 {

using fixture::Bytes;

// Damage to one zblock, applied in this order: the inflated record is cut or
// extended, compressed, the stream spoiled, and another length stored.
struct Damage {
    enum class Stream {
        Intact,
        NotZlib,        // the stream's bytes replaced by as many that are not zlib (first byte FF)
        WrongChecksum,  // the last byte of the Adler-32 checksum flipped
        CutShort,       // only the first streamKept bytes of the stream are stored
    };
    std::optional<std::size_t> cutRecordAfter;  // the inflated record keeps only its first N bytes
    std::size_t zerosAfterRecord = 0;           // zero bytes after the record's last field; a few MiB
                                                // of them make a stream that expands about 1000 times
    Stream stream = Stream::Intact;
    std::size_t streamKept = 0;                 // CutShort: fewer than the stream's bytes
    std::size_t bytesAfterStream = 0;           // bytes of the block after the stream's end
    std::optional<Bytes> rawStream;             // stored instead of the compressed record (a stream
                                                // made elsewhere, e.g. too large to build in memory)
    std::optional<std::int32_t> storedLength;   // stored instead of the stream's byte count
};

// A sprite sub-image or a background's image.
struct Image {
    std::int32_t version = 800;
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes bgra;                                // the pixel bytes laid out, as they are
    std::optional<std::int32_t> storedLength;  // stored instead of bgra.size()
    std::optional<bool> pixelsFollow;          // length and pixels laid out or not, instead of
                                               // "width and height are both non-zero"
};

// width x height pixels B, G, R, A, rows top to bottom: a key colour under alpha
// 0 on the border, partial alpha next to it, opaque colours inside, all varying
// with seed; 0 x 0 gives no pixels.
Image bgraImage(std::int32_t width, std::int32_t height, std::uint32_t seed);

// A loading bar image or the loading image: a zblock of a BMP file, after its exists flag.
struct SettingsImage {
    std::int32_t exists = 1;  // 0: no zblock follows
    Bytes content;            // the inflated bytes (a whole BMP file)
    Damage damage;
};

struct Settings {
    // Full screen, interpolation, ..., freeze when focus is lost: the 23 ints before the loading bar mode.
    std::array<std::int32_t, 23> options{0, 0, 0, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    std::int32_t loadingBarMode = 1;  // 2: back and front bar images follow, each after its flag
    SettingsImage backBar;
    SettingsImage frontBar;
    std::int32_t showLoadingImage = 0;  // non-zero: the loading image's exists flag follows
    SettingsImage loadingImage;
    std::int32_t imagePartlyTransparent = 0;
    std::int32_t alpha = 255;
    std::int32_t scaleProgressBar = 1;
    Bytes icon;                             // the .ico file, stored raw
    std::optional<std::int32_t> iconLength; // stored instead of icon.size()
    // The closing fields that nothing extracts but that end the record.
    std::string author = "author";
    std::string gameVersion = "100";
    std::string information = "{\\rtf1 Game information}";
    std::string company, product, copyright, description;
    Damage damage;  // of the settings zblock
    Settings();     // bar and loading images and the icon filled with small distinct files
};

struct Trigger {
    std::int32_t exists = 1;  // 0: the record is this int alone
    std::string name = "trigger";
    std::string condition = "keyboard_check(vk_space)";
    std::int32_t moment = 0;
    std::string constantName = "tr_space";
    Damage damage;
};

struct Constant {
    std::string name;
    std::string value;
};

struct Sound {
    std::int32_t exists = 1;  // 0: the record is this int alone; any other value starts a whole record
    std::string name = "snd";
    std::int32_t version = 800;
    std::int32_t kind = 0;
    std::string fileType = ".wav";
    std::string fileName = "snd.wav";
    std::optional<Bytes> data;                   // the sound file; its length and bytes follow when set
    std::optional<std::int32_t> dataExistsFlag;  // stored instead of 1 with data, 0 without
    std::optional<std::int32_t> dataLength;      // stored instead of data->size()
    std::int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    std::int32_t preload = 1;
    Damage damage;
};

struct Sprite {
    std::int32_t exists = 1;
    std::string name = "spr";
    std::int32_t version = 800;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::vector<Image> subImages;
    std::optional<std::int32_t> subImageCount;  // stored instead of subImages.size()
    // Collision shape, alpha tolerance, separate masks, bounding box mode, left, right, bottom, top.
    std::array<std::int32_t, 8> mask{0, 0, 0, 0, 0, 31, 31, 0};
    Damage damage;
};

struct Background {
    std::int32_t exists = 1;
    std::string name = "bg";
    std::int32_t version = 710;
    // Use as tile set, tile width and height, offsets, separations.
    std::array<std::int32_t, 7> tiles{0, 16, 16, 0, 0, 0, 0};
    Image image;
    Damage damage;
};

// A section: its version, the stored count (unless overridden, the entries' number), the entries.
template <typename Entry>
struct Section {
    std::int32_t version = 800;
    std::vector<Entry> entries;
    std::optional<std::int32_t> count;
};

struct Project {
    std::int32_t magic = 1234321;
    std::int32_t version = 800;  // 800 or 810; any other number to test refusals
    std::int32_t gameId = 4711;
    std::array<std::uint8_t, 16> guid{0x3c, 0xef, 0xcb, 0x27, 0xe2, 0x60, 0x85, 0x4a,
                                      0xab, 0x8a, 0xc6, 0xee, 0x7d, 0xed, 0x06, 0xf3};
    std::int32_t settingsVersion = 800;
    Settings settings;
    Section<Trigger> triggers;
    Section<Constant> constants;
    Section<Sound> sounds;
    Section<Sprite> sprites;
    Section<Background> backgrounds;
    std::size_t trailerSize = 64;  // bytes after the backgrounds that no walk reads
};

// Where the parts of a laid-out project start, for tests that cut or patch it.
struct Layout {
    std::size_t settingsBlock = 0;  // the settings zblock's length field
    std::size_t triggers = 0;       // each section's version field
    std::size_t constants = 0;
    std::size_t sounds = 0;
    std::size_t sprites = 0;
    std::size_t backgrounds = 0;
    std::size_t trailer = 0;        // the first byte after the backgrounds section
    std::vector<std::size_t> soundBlocks, spriteBlocks, backgroundBlocks;  // each entry's zblock
};

struct LaidOut {
    Bytes bytes;
    Layout layout;
};

LaidOut layOutProject(const Project& project);
Bytes buildProject(const Project& project);

// An 8.0 or 8.1 project with every kind of resource, for tests and fuzz seeds:
// settings with the loading image and the icon; sounds 0 "shot" with data,
// 1 deleted, 2 "silent" without data or file type; sprites 0 "hero" with two
// sub-images, 1 deleted, 2 "bare" without sub-images, 3 unnamed with one;
// backgrounds 0 "sky" with an image, 1 "blank" of 0 x 0. It gives seven files.
Project richProject(std::int32_t version);

// The inflated records, before any damage: what each zblock holds.
Bytes settingsRecord(const Settings& settings);
Bytes triggerRecord(const Trigger& trigger);
Bytes soundRecord(const Sound& sound);
Bytes spriteRecord(const Sprite& sprite);
Bytes backgroundRecord(const Background& background);

// A zblock of record with damage applied: the int byte count and the stream.
Bytes zblock(const Bytes& record, const Damage& damage = {});

}  // namespace tarnwick::fixture::gm8
