// Reading the media of GameMaker Studio data files (data.win, game.unx,
// game.ios, game.droid; GameMaker Studio 1.4 to GameMaker 2024) and of the
// audiogroupN.dat files beside them.
//
// A data file is an IFF-like container: "FORM", the u32 size of the rest of
// the file, then chunks of a 4-character name, a u32 size and a body, the
// first one GEN8. Records are reached only through pointer lists (a u32 count
// and that many absolute file offsets; an offset of 0 is an absent record
// whose index still counts), and strings through string references (the
// absolute offset of the first character of a u32-length, zero-terminated
// UTF-8 string). All integers are little-endian.
//
// readDataFile reads what the media are into a DataFile: the texture pages
// (TXTR) and the page items cut from them (TPAG), sprites (SPRT), backgrounds
// and tilesets (BGND), fonts (FONT), sounds (SOND), audio groups (AGRP) and
// the embedded audio (AUDO). It holds offsets into the file, never its bytes:
// the caller keeps the file in memory once and takes each piece's bytes from
// it (pageBytes, audioBytes). Every offset, size and count is checked against
// the file, its chunk and what it points at before it is used, so whatever a
// DataFile says lies inside the file; a texture item's rectangles lie inside
// its page and its bounds. The layout of each record type is found from the
// records themselves, never from the version: the version guessed for
// reports (Version) is made from what was found.
//
// Three kinds of failure, each with a text that names it:
//   - refused: not a data file at all (no FORM, or a FORM whose first chunk is
//     not GEN8), an audio group file on its own, a big-endian (console) data
//     file, or a layout no known version has (a record size or kind the reader
//     cannot place): nothing is read;
//   - damaged: a chunk walk that does not end at the FORM's end, a pointer,
//     string, count or size outside the file or its chunk, a texture item
//     outside its page, named with the chunk, the record and the field
//     ("SPRT record 12 (hero): frame 0: texture item pointer 0x1c4 lies outside TPAG");
//   - out of memory.
// Nothing here throws, and nothing keeps state between calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/texture_page.h"

namespace tarnwick::gms {

// The largest image (sprite frame, background, font atlas) a data file may
// describe: 1 GiB of RGBA pixels, as large as a texture page may be.
inline constexpr std::uint64_t MaxImageBytes = std::uint64_t{1} << 30;

// What the first bytes of a file say it is (16 bytes are enough; the size of
// the whole file tells a big-endian data file).
enum class FormKind : std::int32_t {
    NotForm = 0,     // does not start with "FORM"
    DataFile = 1,    // "FORM", then the chunk GEN8
    AudioGroup = 2,  // "FORM", then the chunk AUDO: an audiogroupN.dat
    BigEndian = 3,   // a data file with its numbers stored most significant byte first
    OtherForm = 4,   // "FORM" with another first chunk (an IFF file of another kind)
};
FormKind identifyForm(std::span<const std::uint8_t> head, std::uint64_t fileSize);

enum class ReadResult : std::int32_t {
    Ok = 0,
    NotDataFile = 1,     // refused: not a GameMaker Studio data file (FormKind NotForm, OtherForm)
    AudioGroupAlone = 2, // refused: an audiogroupN.dat, whose sounds are read with its data file
    Incompatible = 3,    // refused: a big-endian file, or a record layout no known version has
    Damaged = 4,         // damaged: the problem names the chunk, the record and the field
    OutOfMemory = 5,
};

// The version of GameMaker that most likely built the file, for reports:
// "1.4" (GameMaker Studio 1.x), "2.0", "2.2.1", "2.3", "2.3.2", "2022.1",
// "2022.9", "2023.2", "2024.13", ... A lower bound from the chunks present
// and the record layouts found; nothing is read differently because of it.
struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    std::string text() const;
    auto operator<=>(const Version&) const = default;
};

struct Chunk {
    std::array<char, 4> name{};
    std::uint64_t body = 0;  // the body's first byte (the header is the 8 bytes before)
    std::uint64_t size = 0;

    std::uint64_t end() const { return body + size; }
    std::string_view nameText() const { return {name.data(), name.size()}; }
};

// A texture page (TXTR entry).
struct TexturePage {
    std::uint64_t blob = 0;    // where its stored bytes start; 0: stored outside the file
    std::uint64_t length = 0;  // how many bytes it may take: its stored size where the entry has
                               // one, a PNG's length, a QOI's header and stream, else up to the
                               // next page's bytes or TXTR's end
    TexturePageFormat format = TexturePageFormat::Unknown;
    std::uint32_t width = 0;   // from the page's own header (or, stored outside, the entry's)
    std::uint32_t height = 0;
    std::uint32_t images = 0;  // the sprite frames, backgrounds and fonts cut from it: a reader
                               // that goes through them in order can drop the page after the last

    bool external() const { return blob == 0; }
};

// A texture page item (TPAG): a rectangle of a page, and where it goes in the
// image it was cut from.
struct TextureItem {
    std::uint64_t offset = 0;  // of the item in the file
    std::uint16_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;  // on the page
    std::uint16_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;  // in the image
    std::uint16_t boundWidth = 0, boundHeight = 0;                               // the image's size
    std::uint32_t page = 0;  // index into DataFile::pages

    // Stored shrunk (or grown): the page holds a resized copy of the rectangle.
    bool scaled() const { return sourceWidth != targetWidth || sourceHeight != targetHeight; }
};

enum class SpriteKind : std::int32_t {
    Bitmap = 0,  // frames cut from texture pages
    Swf = 1,     // vector or skeletal data of their own: no raster frames
    Spine = 2,
    Vector = 3,
};

// Resources keep their index in their chunk's list; an absent one (offset 0)
// has present false and nothing else.
struct Sprite {
    bool present = false;
    std::string name;  // as stored (UTF-8)
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SpriteKind kind = SpriteKind::Bitmap;
    std::uint32_t specialVersion = 0;  // 0: the plain record (GMS 1.x); 1 to 3: GMS 2 and later
    std::vector<std::uint32_t> frames; // indices into DataFile::items, one per frame
};

enum class BackgroundLayout : std::int32_t {
    Background = 0,      // a GameMaker Studio 1.x background: name, flags, item
    Tileset = 1,         // a GameMaker Studio 2 tileset (2.0 to 2024.13)
    TilesetExtended = 2, // a tileset with two more fields after the tile size (later files)
};

struct Background {
    bool present = false;
    std::string name;
    std::optional<std::uint32_t> item;  // index into DataFile::items; none: no image
    BackgroundLayout layout = BackgroundLayout::Background;
    std::uint32_t tileWidth = 0, tileHeight = 0, tileCount = 0;  // tilesets only
};

struct Font {
    bool present = false;
    std::string name;
    std::optional<std::uint32_t> item;  // the atlas
    std::uint32_t extraFields = 0;      // u32 fields between the scale and the glyph list: 0 to 4
    std::uint32_t glyphs = 0;
};

// Where a sound's bytes are.
enum class SoundStorage : std::int32_t {
    DataFile = 0,    // this file's AUDO entry `entry`
    AudioGroup = 1,  // entry `entry` of audiogroup<group>.dat beside the data file
    Streamed = 2,    // a file of its own beside the data file, named by `file`
};

struct Sound {
    bool present = false;
    std::string name;
    std::string type;  // the stored file type (".wav", ".mp3" in GMS 1.x; empty later)
    std::string file;  // the stored file name ("snd_jump.wav"); a streamed sound's file
    std::uint32_t flags = 0;
    SoundStorage storage = SoundStorage::DataFile;
    std::uint32_t group = 0;  // AudioGroup: the group's index in AGRP
    std::uint32_t entry = 0;  // DataFile, AudioGroup: the AUDO entry
};

// One AUDO entry: bytes in the file that holds the AUDO chunk (the data file
// or an audio group file).
struct AudioEntry {
    bool present = false;
    std::uint64_t offset = 0;  // the first byte of the sound (after its u32 length)
    std::uint64_t length = 0;
};

struct DataFile {
    std::vector<Chunk> chunks;  // in file order
    std::uint8_t bytecode = 0;
    std::array<std::uint32_t, 4> ideVersion{};  // GEN8's: 1.0.0.1763, 2.0.0.0, ...
    std::string gameName;
    std::string displayName;
    Version version;

    std::uint32_t textureEntryBytes = 0;  // TXTR entries of 8, 12, 16 or 28 bytes; 0: none
    std::uint32_t soundRecordBytes = 0;   // SOND records of 36 or 40 bytes; 0: no sound
    std::vector<TexturePage> pages;
    std::vector<TextureItem> items;  // those the resources below use, each once
    std::vector<Sprite> sprites;
    std::vector<Background> backgrounds;
    std::vector<Font> fonts;
    std::vector<Sound> sounds;
    std::vector<std::string> audioGroups;  // AGRP's names; group 0 is this file's own AUDO
    std::vector<AudioEntry> audio;         // this file's AUDO

    const Chunk* chunk(std::string_view name) const;
};

// The AUDO entries of an audiogroupN.dat.
struct AudioGroupFile {
    std::vector<AudioEntry> audio;
};

// Reads the data file in file (its whole bytes). On Ok model describes it; on
// any other result problem says why, and model is left empty.
ReadResult readDataFile(std::span<const std::uint8_t> file, DataFile& model, std::string& problem);

// Reads an audiogroupN.dat: a FORM holding only AUDO. NotDataFile when it is
// none, Damaged as for a data file.
ReadResult readAudioGroupFile(std::span<const std::uint8_t> file, AudioGroupFile& group, std::string& problem);

// The stored bytes of page, of entry, in the file they were read from.
std::span<const std::uint8_t> pageBytes(std::span<const std::uint8_t> file, const TexturePage& page);
std::span<const std::uint8_t> audioBytes(std::span<const std::uint8_t> file, const AudioEntry& entry);

// The AUDO entry sound uses in entries (the data file's or its group file's),
// or nullptr with problem naming the record and entry when there is none.
const AudioEntry* audioEntryOf(const DataFile& model, std::uint32_t soundIndex,
                               std::span<const AudioEntry> entries, std::string& problem);

}  // namespace tarnwick::gms
