// The records whose pictures are cut from texture pages: SPRT (sprites),
// BGND (backgrounds and tilesets) and FONT (fonts, whose atlas is one item).
//
// SPRT record: name, width, height, 4 x bbox margin, transparent, smooth,
// preload, bbox mode, separate masks, origin x, y, then at +56 either the
// frame count and the frames' item offsets (GMS 1.x), or -1 and a "special"
// header: version (1: 2.0 to 2.2, 2: 2.3.0 and 2.3.1, 3: 2.3.2 on), sprite
// type (0 bitmap; 1 SWF, 2 Spine, 3 vector: no frames from pages), in GMS 2
// the playback speed and its type, from version 2 a sequence offset, from 3 a
// nine-slice offset; then for a bitmap the frame count and the offsets. Masks
// and the rest follow and are not read.
//
// BGND record: name, transparent, smooth, preload, item offset (0: none);
// GMS 1.x ends there. A GMS 2 tileset goes on: 2, tile width, height, [two
// more fields in later files,] border x, y, columns, frames per tile, tile
// count, a field, a u64 frame time, then frames x count tile ids. Which of the
// two a file has shows where the tile ids end: within 8 bytes of the next
// record (records are 8-byte aligned), or of 16 of the chunk's end for the
// last, for every record of the file.
//
// FONT record: name, display name, em size, bold, italic, first character,
// charset, antialias, last character, atlas item offset, scale x, y, then 0 to
// 4 u32 fields (by version), then the glyph list. The number of fields shows
// where the list is: the first k whose count is not 0 and whose first glyph
// offset points just past the list.
#include <algorithm>

#include "gms/chunk_readers.h"

namespace tarnwick::gms {

namespace {

constexpr std::uint64_t FrameListAt = 56;   // the plain record's frame count; -1 in a special one
constexpr std::uint64_t SpecialAt = 60;     // version, type, ...
constexpr std::uint32_t NewestSpecialVersion = 3;
constexpr std::uint32_t NewestSpriteType = 3;
constexpr std::uint64_t FontExtrasAt = 40;
constexpr std::uint32_t MostFontExtras = 4;

// The offsets of a chunk's present records, in file order: where each record
// ends at the latest.
std::vector<std::uint64_t> sortedRecords(const std::vector<std::uint64_t>& offsets) {
    std::vector<std::uint64_t> sorted;
    for (const std::uint64_t offset : offsets) {
        if (offset != 0) sorted.push_back(offset);
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Reads each record of the chunk name with read(fields, resource), after
// adding an absent one for every offset of 0.
template <typename Resource, typename Read>
void readRecords(Reading& reading, const char* name, std::vector<Resource>& resources, Read read) {
    const Chunk* chunk = reading.chunk(name);
    if (chunk == nullptr) return;
    const std::vector<std::uint64_t> offsets =
        readPointerList(reading.file, *chunk, chunk->body, "record", reading.problems);
    for (std::size_t i = 0; i < offsets.size() && !reading.problems.failed(); ++i) {
        Resource& resource = resources.emplace_back();
        if (offsets[i] == 0) continue;
        resource.present = true;
        RecordFields fields(reading.file, *chunk, "record " + std::to_string(i), offsets[i], reading.problems);
        read(fields, resource);
    }
}

// An image's canvas must fit the bound on one image.
void checkCanvas(RecordFields& fields, std::uint64_t width, std::uint64_t height) {
    if (width * height * 4 > MaxImageBytes) {
        fields.damage("its size " + std::to_string(width) + " x " + std::to_string(height) +
                      " is larger than an image may be (1 GiB of pixels)");
    }
}

// The frame list of a bitmap sprite, at offset at of its record.
void readFrames(Reading& reading, RecordFields& fields, std::uint64_t at, Sprite& sprite) {
    const std::uint32_t count = fields.u32(at, "frame count");
    if (fields.failed()) return;
    if (std::uint64_t{count} * 4 > fields.chunk().end() - (fields.at() + at + 4)) {
        fields.damage("its " + std::to_string(count) + " frames do not fit in SPRT");
        return;
    }
    if (count != 0) checkCanvas(fields, sprite.width, sprite.height);
    for (std::uint32_t frame = 0; frame < count && !fields.failed(); ++frame) {
        const std::uint32_t pointer = fields.u32(at + 4 + 4 * std::uint64_t{frame}, "frame pointer");
        if (const auto item = readTextureItem(reading, fields, pointer, "frame " + std::to_string(frame))) {
            sprite.frames.push_back(*item);
        }
    }
}

void readSprite(Reading& reading, RecordFields& fields, Sprite& sprite) {
    sprite.name = fields.name(0);
    sprite.width = fields.u32(4, "width");
    sprite.height = fields.u32(8, "height");
    if (fields.i32(FrameListAt, "frame count") != -1) {
        readFrames(reading, fields, FrameListAt, sprite);
        return;
    }
    sprite.specialVersion = fields.u32(SpecialAt, "special version");
    const std::uint32_t type = fields.u32(SpecialAt + 4, "sprite type");
    if (fields.failed()) return;
    if (sprite.specialVersion < 1 || sprite.specialVersion > NewestSpecialVersion) {
        fields.refuse("special version " + std::to_string(sprite.specialVersion) + ", a layout no known version has");
        return;
    }
    if (type > NewestSpriteType) {
        fields.refuse("sprite type " + std::to_string(type) + ", which no known version has");
        return;
    }
    sprite.kind = static_cast<SpriteKind>(type);
    if (sprite.kind != SpriteKind::Bitmap) return;  // its own data, no frames from pages
    std::uint64_t at = SpecialAt + 8;
    if (reading.model.ideVersion[0] >= 2) at += 8;  // playback speed and its type
    if (sprite.specialVersion >= 2) at += 4;        // sequence
    if (sprite.specialVersion >= 3) at += 4;        // nine-slice
    readFrames(reading, fields, at, sprite);
}

// The image of a background or font: an item whose bounds are its canvas.
std::optional<std::uint32_t> readImageItem(Reading& reading, RecordFields& fields, std::uint64_t at) {
    const std::uint32_t pointer = fields.u32(at, "texture item pointer");
    if (fields.failed() || pointer == 0) return std::nullopt;
    const std::optional<std::uint32_t> item = readTextureItem(reading, fields, pointer, "image");
    if (item) {
        const TextureItem& read = reading.model.items[*item];
        checkCanvas(fields, read.boundWidth, read.boundHeight);
    }
    return item;
}

// Where a tileset layout puts the tile count, the frames per tile and the ids.
struct TilesetLayout {
    BackgroundLayout layout;
    std::uint64_t framesAt, countAt, idsAt;
};
constexpr TilesetLayout TilesetLayouts[] = {
    {BackgroundLayout::Tileset, 44, 48, 64},
    {BackgroundLayout::TilesetExtended, 52, 56, 72},
};

// Whether the tile ids of layout, read in the record at at, end where the
// record must end: within 8 bytes of the next record (next; records are
// 8-byte aligned), or for the last (next 0) within 16 bytes of the chunk's end.
bool tilesEndInPlace(const DataBytes& file, const Chunk& chunk, std::uint64_t at, const TilesetLayout& layout,
                     std::uint64_t next) {
    if (at + layout.idsAt > chunk.end()) return false;
    const std::uint64_t ids = std::uint64_t{file.u32(at + layout.countAt)} * file.u32(at + layout.framesAt);
    if (ids > chunk.size) return false;
    const std::uint64_t end = at + layout.idsAt + 4 * ids;
    if (next != 0) return end <= next && next - end < 8;
    return end <= chunk.end() && chunk.end() - end <= 16;
}

// The tileset layout every record of BGND fits (a file has one layout), or
// nothing after a refusal. Where both fit every record, the classic one.
const TilesetLayout* tilesetLayout(const Reading& reading, const Chunk& bgnd, const std::vector<std::uint64_t>& offsets,
                                   Problems& problems) {
    const std::vector<std::uint64_t> sorted = sortedRecords(offsets);
    for (const TilesetLayout& layout : TilesetLayouts) {
        const bool fitsAll = std::all_of(sorted.begin(), sorted.end(), [&](std::uint64_t at) {
            const auto next = std::upper_bound(sorted.begin(), sorted.end(), at);
            return tilesEndInPlace(reading.file, bgnd, at, layout, next == sorted.end() ? 0 : *next);
        });
        if (fitsAll) return &layout;
    }
    problems.refuse("BGND: tileset records of a layout no known version has");
    return nullptr;
}

void readBackground(Reading& reading, RecordFields& fields, Background& background, const TilesetLayout* layout) {
    background.name = fields.name(0);
    background.item = readImageItem(reading, fields, 16);
    if (fields.failed() || layout == nullptr) return;
    background.layout = layout->layout;
    background.tileWidth = fields.u32(24, "tile width");
    background.tileHeight = fields.u32(28, "tile height");
    background.tileCount = fields.u32(layout->countAt, "tile count");
}

// The number of extra fields of the font whose fields are read, or nothing
// when its glyph list is empty (every count that could be it is 0).
std::optional<std::uint32_t> fontExtras(const DataBytes& file, RecordFields& fields, std::uint32_t& glyphs) {
    const std::uint64_t at = fields.at();
    const std::uint64_t end = fields.chunk().end();
    bool emptyList = false;
    for (std::uint32_t k = 0; k <= MostFontExtras; ++k) {
        const std::uint64_t countAt = at + FontExtrasAt + 4 * k;
        if (countAt + 4 > end) break;
        const std::uint32_t count = file.u32(countAt);
        if (count == 0) {
            emptyList = true;
            continue;
        }
        const std::uint64_t listEnd = countAt + 4 + 4 * std::uint64_t{count};
        if (listEnd <= end && file.u32(countAt + 4) == listEnd) {
            glyphs = count;
            return k;
        }
    }
    if (!emptyList) fields.refuse("a glyph list where no known layout puts it");
    return std::nullopt;
}

// The extra fields of an empty font, which its own record cannot tell: those
// of another font of the file, else the chunks' guess (bytecode 17 added one,
// 2022 two, 2023 four).
std::uint32_t guessedFontExtras(const Reading& reading) {
    for (const Font& font : reading.model.fonts) {
        if (font.present && font.glyphs != 0) return font.extraFields;
    }
    if (reading.chunk("PSEM") != nullptr) return 4;
    if (reading.chunk("FEAT") != nullptr || reading.chunk("FEDS") != nullptr) return 2;
    return reading.model.bytecode >= 17 ? 1 : 0;
}

void readFont(Reading& reading, RecordFields& fields, Font& font) {
    font.name = fields.name(0);
    font.item = readImageItem(reading, fields, 28);
    fields.u32(FontExtrasAt, "glyph count");
    if (fields.failed()) return;
    if (const std::optional<std::uint32_t> extras = fontExtras(reading.file, fields, font.glyphs)) {
        font.extraFields = *extras;
    } else {
        font.extraFields = guessedFontExtras(reading);
    }
}

}  // namespace

void readSprites(Reading& reading) {
    readRecords(reading, "SPRT", reading.model.sprites,
                [&](RecordFields& fields, Sprite& sprite) { readSprite(reading, fields, sprite); });
}

void readBackgrounds(Reading& reading) {
    const Chunk* bgnd = reading.chunk("BGND");
    if (bgnd == nullptr) return;
    // GMS 1.x backgrounds end after the item; GMS 2 tilesets go on in one of two layouts.
    const TilesetLayout* layout = nullptr;
    if (reading.model.ideVersion[0] >= 2) {
        const std::vector<std::uint64_t> offsets =
            readPointerList(reading.file, *bgnd, bgnd->body, "record", reading.problems);
        layout = tilesetLayout(reading, *bgnd, offsets, reading.problems);
        if (layout == nullptr) return;
    }
    readRecords(reading, "BGND", reading.model.backgrounds,
                [&](RecordFields& fields, Background& background) {
                    readBackground(reading, fields, background, layout);
                });
}

void readFonts(Reading& reading) {
    readRecords(reading, "FONT", reading.model.fonts,
                [&](RecordFields& fields, Font& font) { readFont(reading, fields, font); });
}

}  // namespace tarnwick::gms
