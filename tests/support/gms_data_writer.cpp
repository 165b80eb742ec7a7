/*
 * Builds a FORM container of little-endian chunks for tests, together with a Layout of where each
 * part starts. Writer collects the bytes along with two deferred lists: string references, patched
 * when STRG is laid out, and texture-item references with their items, patched when TPAG is laid
 * out. For this reason every chunk that calls stringRef or itemRef must be written before those
 * two chunks, which layOutDataFile ensures by its order. Resource chunks go through recordChunk,
 * which writes a pointer list and patches each entry with the absolute offset of its record.
 * Texture pages are stored as PNG, as the "fioq" pixel stream built by encodeQoi, or as that
 * stream compressed with bzip2 behind a "2zoq" header.
 */
#include "gms_data_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include <bzlib.h>

#include "image/png_encoder.h"

namespace tarnwick::fixture::gms {

namespace {

// Appends the parts of a file and patches references once their targets are laid out.
class Writer {
public:
    Bytes bytes;

    std::size_t size() const { return bytes.size(); }
    void u8(std::uint8_t value) { bytes.push_back(value); }
    // Takes a 32-bit value but keeps only its low two bytes, so callers may pass wider integer
    // expressions.
    void u16(std::uint32_t value) {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value) { appendLe32(bytes, value); }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    // Grown, then copied: GCC 12 warns falsely about inserting into a vector it has proved empty.
    void raw(const Bytes& data) {
        const std::size_t start = bytes.size();
        bytes.resize(start + data.size());
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
    }
    // Writes exactly four bytes of name, so chunk names, including marker names, need at least
    // four characters.
    void text(const char* name) { raw(Bytes(name, name + 4)); }
    void zeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }
    // For example, at size 13 with alignment 4 it writes (4 - 1) % 4 = 3 zeros, and at size 16 it
    // writes (4 - 0) % 4 = 0.
    void alignTo(std::size_t alignment) { zeros((alignment - bytes.size() % alignment) % alignment); }
    // Only the low four bytes of value are written, and the four bytes at at must already exist.
    void patch32(std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    // A string reference, patched once STRG is laid out; "" is the reference 0.
    void stringRef(const std::string& text) {
        // The reference's offset is recorded before its zero placeholder is appended, so the patch
        // later overwrites exactly that placeholder.
        if (!text.empty()) stringRefs.emplace_back(size(), text);
        u32(0);
    }
    // A reference to a new TPAG item, patched once TPAG is laid out.
    void itemRef(const Item& item) {
        // Each call appends a new item, even an equal one, so every reference gets its own TPAG
        // entry. The pair stores the placeholder offset and the index of that item.
        itemRefs.emplace_back(size(), items.size());
        items.push_back(item);
        u32(0);
    }

    // layout.chunks keeps the offset of the name. The returned body offset sits just after the
    // size field, which endChunk later fills with the body's length.
    std::size_t beginChunk(const char* name, Layout& layout) {
        layout.chunks[name] = size();
        text(name);
        u32(0);
        return size();
    }
    void endChunk(std::size_t body) { patch32(body - 4, size() - body); }

    // A pointer list of count entries: returns where the offsets go.
    std::size_t pointerList(std::size_t count) {
        u32(static_cast<std::uint32_t>(count));
        const std::size_t at = size();
        zeros(4 * count);
        return at;
    }

    // Pairs of placeholder offset and text, in the order the references were made.
    std::vector<std::pair<std::size_t, std::string>> stringRefs;
    std::vector<std::pair<std::size_t, std::size_t>> itemRefs;
    std::vector<Item> items;
};

void generalChunk(Writer& w, const DataFile& file, Layout& layout) {
    // The body is padded to 100 bytes before the display name. The fields up to that point take 68
    // bytes, so 32 zeros are written.
    const std::size_t body = w.beginChunk("GEN8", layout);
    w.u8(1);
    w.u8(file.bytecode);
    w.u16(0);
    w.stringRef(file.gameName);  // file name
    w.stringRef("Default");      // config
    w.u32(100000);               // last object id
    w.u32(10000000);             // last tile id
    w.u32(4711);                 // game id
    w.zeros(16);                 // GUID
    w.stringRef(file.gameName);
    // The version parts are major, 0, 0 and a build number that is 1763 only for ideMajor below 2.
    for (const std::uint32_t part : {file.ideMajor, 0u, 0u, file.ideMajor < 2 ? 1763u : 0u}) w.u32(part);
    w.u32(640);
    w.u32(480);
    w.zeros(100 - (w.size() - body));
    w.stringRef(file.gameName);  // display name
    w.endChunk(body);
}

// Tells recordChunk which records to write. Items, strings and audio entries that hold a value
// always count as present.
bool present(const Sound& r) { return r.present; }
bool present(const Sprite& r) { return r.present; }
bool present(const Background& r) { return r.present; }
bool present(const Font& r) { return r.present; }
bool present(const Item&) { return true; }
bool present(const std::string&) { return true; }
bool present(const std::optional<Bytes>& r) { return r.has_value(); }

// The chunk name holding a pointer list of records, each written by write
// where it is present, after aligning to alignment; where each starts goes to
// starts (0 for an absent one). Returns the body, for endChunk.
template <typename Record, typename Write>
std::size_t recordChunk(Writer& w, const char* name, Layout& layout, const std::vector<Record>& records,
                        std::vector<std::size_t>& starts, std::size_t alignment, Write write) {
    // Alignment is applied even before absent records. An absent record leaves a 0 pointer and a 0
    // start, while a present one gets a pointer to its aligned start, which is an absolute file
    // offset.
    const std::size_t body = w.beginChunk(name, layout);
    const std::size_t list = w.pointerList(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        w.alignTo(alignment);
        starts.push_back(present(records[i]) ? w.size() : 0);
        if (!present(records[i])) continue;
        w.patch32(list + 4 * i, w.size());
        write(records[i]);
    }
    return body;
}

void soundChunk(Writer& w, const DataFile& file, Layout& layout) {
    // The base record is nine 4-byte fields, so a soundRecordBytes of 40 adds the duration as a
    // tenth.
    w.endChunk(recordChunk(w, "SOND", layout, file.sounds, layout.sounds, 1, [&](const Sound& s) {
        w.stringRef(s.name);
        w.u32(s.flags);
        w.stringRef(s.type);
        w.stringRef(s.file);
        w.u32(0);     // effects
        w.f32(1.0f);  // volume
        w.f32(1.0f);  // pitch
        w.u32(static_cast<std::uint32_t>(s.group));
        w.u32(static_cast<std::uint32_t>(s.audioId));
        if (file.soundRecordBytes == 40) w.f32(1.5f);  // duration
    }));
}

void audioGroupChunk(Writer& w, const DataFile& file, Layout& layout) {
    // Group records are not kept in the Layout, so their starts are collected and discarded.
    std::vector<std::size_t> starts;
    w.endChunk(recordChunk(w, "AGRP", layout, file.audioGroups, starts, 1,
                           [&](const std::string& name) { w.stringRef(name); }));
}

void spriteChunk(Writer& w, const DataFile& file, Layout& layout) {
    w.endChunk(recordChunk(w, "SPRT", layout, file.sprites, layout.sprites, 1, [&](const Sprite& s) {
        w.stringRef(s.name);
        w.u32(s.width);
        w.u32(s.height);
        // Margins, in the order written: 0, width - 1, height - 1, 0.
        for (const std::uint32_t margin : {0u, s.width - 1, s.height - 1, 0u}) w.u32(margin);
        for (const std::uint32_t flag : {1u, 0u, 1u, 0u, 0u}) w.u32(flag);  // transparent ... separate masks
        w.u32(s.width / 2);  // origin
        w.u32(s.height / 2);
        // A non-zero specialVersion writes a 0xFFFFFFFF marker, the version and the type. Later
        // fields depend on ideMajor and on the version.
        if (s.specialVersion != 0) {
            w.u32(0xFFFFFFFF);
            w.u32(s.specialVersion);
            w.u32(s.type);
            if (file.ideMajor >= 2) {
                w.f32(15.0f);  // playback speed
                w.u32(0);
            }
            if (s.specialVersion >= 2) w.u32(0);  // sequence
            if (s.specialVersion >= 3) w.u32(0);  // nine-slice
            // A non-zero type ends the record here, with no frame list and no mask count.
            if (s.type != 0) {
                w.u32(1);  // what a frameless kind holds; never read
                w.u32(0xDEADBEEF);
                return;
            }
        }
        w.u32(static_cast<std::uint32_t>(s.frames.size()));
        for (const Item& frame : s.frames) w.itemRef(frame);
        w.u32(0);  // masks
    }));
}

// An item reference, or 0 for none.
void optionalItem(Writer& w, const std::optional<Item>& item) {
    if (item) {
        w.itemRef(*item);
    } else {
        w.u32(0);
    }
}

void backgroundChunk(Writer& w, const DataFile& file, Layout& layout) {
    // Tileset layouts align each record to 8 and add the tile fields. The plain layout stops after
    // the image reference.
    const bool tileset = file.backgroundLayout != BackgroundLayout::Background;
    const bool extended = file.backgroundLayout == BackgroundLayout::TilesetExtended;
    const std::size_t body =
        recordChunk(w, "BGND", layout, file.backgrounds, layout.backgrounds, tileset ? 8 : 1, [&](const Background& b) {
            w.stringRef(b.name);
            for (int flag = 0; flag < 3; ++flag) w.u32(0);  // transparent, smooth, preload
            optionalItem(w, b.image);
            if (!tileset) return;
            for (const std::uint32_t field : {2u, b.tileWidth, b.tileHeight}) w.u32(field);
            if (extended) {
                w.u32(0);
                w.u32(0);
            }
            // Border x, y, columns, frames per tile, count, a field, the frame time (u64).
            for (const std::uint32_t field : {2u, 2u, b.tileCount, b.framesPerTile, b.tileCount, extended ? 3u : 0u,
                                              66666u, 0u}) {
                w.u32(field);
            }
            // Tile ids count from 0 up to tileCount * framesPerTile - 1; for example, 4 tiles of 2
            // frames give ids 0 to 7. Before them, the frame time 66666 goes out as a low u32 and
            // a high u32 of 0.
            for (std::uint32_t id = 0; id < b.tileCount * b.framesPerTile; ++id) w.u32(id);
        });
    // Tileset chunks are padded to 16 before the size is patched, so the padding counts as part of
    // the chunk.
    if (tileset) w.alignTo(16);
    w.endChunk(body);
}

void fontChunk(Writer& w, const DataFile& file, Layout& layout) {
    w.endChunk(recordChunk(w, "FONT", layout, file.fonts, layout.fonts, 1, [&](const Font& f) {
        w.stringRef(f.name);
        w.stringRef("Arial");
        w.u32(0xC1400000);  // em size -12.0
        w.u32(0);           // bold, italic
        w.u32(0);
        w.u16(32);          // first character, charset, antialias
        w.u8(1);
        w.u8(3);
        w.u32(127);         // last character
        optionalItem(w, f.atlas);
        w.f32(1.0f);
        w.f32(1.0f);
        // Extra fields whose values look like no glyph list.
        for (std::uint32_t k = 0; k < file.fontExtras; ++k) w.u32(std::array<std::uint32_t, 4>{7, 9, 3, 5}[k]);
        // The glyphs follow their own pointer list with no alignment, each one 16 bytes. For
        // example, glyph 1 has character 33 and 2 as its second field.
        const std::size_t glyphList = w.pointerList(f.glyphs);
        for (std::uint32_t g = 0; g < f.glyphs; ++g) {
            w.patch32(glyphList + 4 * g, w.size());
            for (const std::uint32_t field : {32 + g, 2 * g, 0u, 2u, 4u, 2u, 0u, 0u}) w.u16(field);  // + kerning count
        }
    }));
}

void textureItemChunk(Writer& w, Layout& layout) {
    // Only items referenced up to this point get entries. A later itemRef would never be patched.
    const std::vector<Item> items = w.items;
    const std::size_t body = recordChunk(w, "TPAG", layout, items, layout.items, 1, [&](const Item& item) {
        // Each item is ten u16 fields plus its page as a u16, 22 bytes in all.
        for (const std::uint16_t field : {item.sourceX, item.sourceY, item.sourceWidth, item.sourceHeight, item.targetX,
                                          item.targetY, item.targetWidth, item.targetHeight, item.boundWidth,
                                          item.boundHeight}) {
            w.u16(field);
        }
        w.u16(static_cast<std::uint16_t>(item.page));
    });
    w.alignTo(4);
    w.endChunk(body);
    // Each placeholder receives the absolute start of its own item's record.
    for (const auto& [at, index] : w.itemRefs) w.patch32(at, layout.items[index]);
}

void stringChunk(Writer& w, Layout& layout) {
    std::vector<std::string> strings;
    // Duplicate texts share one entry, kept in the order of their first reference. An empty text
    // never reaches this list.
    for (const auto& [at, text] : w.stringRefs) {
        if (std::find(strings.begin(), strings.end(), text) == strings.end()) strings.push_back(text);
    }
    const std::size_t body = w.beginChunk("STRG", layout);
    const std::size_t list = w.pointerList(strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) {
        w.alignTo(4);
        w.patch32(list + 4 * i, w.size());
        w.u32(static_cast<std::uint32_t>(strings[i].size()));
        // A reference points at the first character, 4 bytes past the length field. For example,
        // "hero" with its length at 0x100 is referenced as 0x104, and its 4 + 4 + 1 bytes are then
        // padded by 3.
        layout.strings[strings[i]] = w.size();
        w.raw(Bytes(strings[i].begin(), strings[i].end()));
        w.u8(0);
    }
    w.alignTo(4);
    w.endChunk(body);
    for (const auto& [at, text] : w.stringRefs) w.patch32(at, layout.strings[text]);
}

void textureChunk(Writer& w, const DataFile& file, Layout& layout) {
    const std::size_t body = w.beginChunk("TXTR", layout);
    // All entries are written first as zeros, so their size is known before any blob offset
    // exists. Each entry is then patched once its blob is placed.
    const std::size_t list = w.pointerList(file.pages.size());
    const std::uint32_t size = file.textureEntryBytes;
    for (std::size_t i = 0; i < file.pages.size(); ++i) {
        layout.pageEntries.push_back(w.size());
        w.patch32(list + 4 * i, w.size());
        w.zeros(size);
    }
    for (std::size_t i = 0; i < file.pages.size(); ++i) {
        const Page& page = file.pages[i];
        const Bytes stored = page.stored ? *page.stored : encodePage(page);
        // Every blob starts on a 128-byte boundary.
        w.alignTo(128);
        const std::size_t entry = layout.pageEntries[i];
        layout.pageBlobs.push_back(w.size());
        // With 8-byte entries the entry holds 1 and the blob offset. 12 bytes adds a zero between
        // them, 16 bytes puts the blob length at offset 8, and 28 bytes also puts the width and
        // height at offsets 12 and 16.
        w.patch32(entry, 1);  // scaled
        if (size >= 16) w.patch32(entry + 8, stored.size());
        if (size == 28) {
            w.patch32(entry + 12, page.width);
            w.patch32(entry + 16, page.height);
        }
        w.patch32(entry + size - 4, w.size());
        w.raw(stored);
    }
    w.alignTo(4);
    w.endChunk(body);
}

void audioChunk(Writer& w, const std::vector<std::optional<Bytes>>& audio, Layout& layout) {
    // Entries are aligned to 4. A std::nullopt entry leaves a 0 pointer and writes nothing.
    w.endChunk(recordChunk(w, "AUDO", layout, audio, layout.audio, 4, [&](const std::optional<Bytes>& entry) {
        w.u32(static_cast<std::uint32_t>(entry->size()));
        w.raw(*entry);
    }));
}

void beginForm(Writer& w) {
    w.text("FORM");
    w.u32(0);
}
// The FORM size counts every byte after its own 8-byte header.
void endForm(Writer& w) { w.patch32(4, w.size() - 8); }

// The XOR of all four channels, kept to 6 bits, so it always indexes the 64-entry table.
std::uint8_t hashOf(const std::array<std::uint8_t, 4>& px) { return (px[0] ^ px[1] ^ px[2] ^ px[3]) & 63; }

// Emits a run of count (1 to 8224) repeats of the current pixel.
void emitRun(Bytes& out, std::uint32_t count) {
    // A count from 1 to 32 fits one byte, 0x40 | (count - 1). Longer runs store count - 33 in 13
    // bits over two bytes; for example, 40 gives 0x60, 0x07 and 8224 gives 0x7F, 0xFF.
    if (count <= 32) {
        out.push_back(static_cast<std::uint8_t>(0x40 | (count - 1)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0x60 | ((count - 33) >> 8)));
        out.push_back(static_cast<std::uint8_t>(count - 33));
    }
}

bool within(int value, int low, int high) { return value >= low && value <= high; }

// The opcode(s) that turn prev into px.
void emitPixel(Bytes& out, const std::array<std::uint8_t, 4>& prev, const std::array<std::uint8_t, 4>& px) {
    int d[4];
    // Differences wrap modulo 256 into -128..127; for example, 3 after 250 is +9.
    for (int c = 0; c < 4; ++c) d[c] = static_cast<std::int8_t>(static_cast<std::uint8_t>(px[c] - prev[c]));
    // The one-byte form applies when alpha is unchanged and R, G, B are each within -2..1, as
    // two's-complement 2-bit fields. For example, (1, -1, 0) gives 0x80 | 0x10 | 0x0C = 0x9C.
    if (d[3] == 0 && within(d[0], -2, 1) && within(d[1], -2, 1) && within(d[2], -2, 1)) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (d[0] & 3) << 4 | (d[1] & 3) << 2 | (d[2] & 3)));
    } else if (d[3] == 0 && within(d[0], -16, 15) && within(d[1], -8, 7) && within(d[2], -8, 7)) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (d[0] & 0x1F)));
        out.push_back(static_cast<std::uint8_t>((d[1] & 0x0F) << 4 | (d[2] & 0x0F)));
    } else if (std::all_of(d, d + 4, [](int v) { return within(v, -16, 15); })) {
        // The three-byte form packs four 5-bit differences into 20 bits after the 0xE0 tag.
        out.push_back(static_cast<std::uint8_t>(0xE0 | (d[0] & 0x1F) >> 1));
        out.push_back(static_cast<std::uint8_t>((d[0] & 1) << 7 | (d[1] & 0x1F) << 2 | (d[2] & 0x1F) >> 3));
        out.push_back(static_cast<std::uint8_t>((d[2] & 7) << 5 | (d[3] & 0x1F)));
    } else {
        // Otherwise each changed channel sets one flag bit (8 for R down to 1 for A) and is
        // followed by its new absolute value. Because equal pixels never reach this function, at
        // least one bit is always set.
        std::uint8_t op = 0xF0;
        for (int c = 0; c < 4; ++c) op |= d[c] != 0 ? 8 >> c : 0;
        out.push_back(op);
        for (int c = 0; c < 4; ++c) {
            if (d[c] != 0) out.push_back(px[c]);
        }
    }
}

}  // namespace

Item wholeItem(std::int32_t page, std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) {
    // The source rectangle at x, y is placed at 0, 0 at the same size, inside bounds of that same
    // size.
    return {page, x, y, width, height, 0, 0, width, height, width, height};
}

// The header is "fioq", the width and height as u16 each, and a u32 that is patched to the length
// of the data after these 12 bytes. rgba must hold width * height * 4 bytes.
Bytes encodeQoi(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
    Writer w;
    w.text("fioq");
    w.u16(width);
    w.u16(height);
    w.u32(0);
    Bytes& out = w.bytes;
    // The previous pixel starts as opaque black and the table starts all zero, so a first pixel of
    // 0, 0, 0, 255 begins a run.
    std::array<std::uint8_t, 4> prev = {0, 0, 0, 255};
    std::array<std::array<std::uint8_t, 4>, 64> table{};
    std::uint32_t run = 0;
    const auto flushRun = [&] {
        if (run == 0) return;
        emitRun(out, run);
        table[hashOf(prev)] = prev;
        run = 0;
    };
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const std::array<std::uint8_t, 4> px = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
        if (px == prev) {
            // A run is cut at 8224, the longest that emitRun can store.
            if (++run == 8224) flushRun();
            continue;
        }
        flushRun();
        // A table hit emits just the 6-bit index as one byte, with its top two bits 0. Whichever
        // form is used, the pixel then enters the table.
        if (table[hashOf(px)] == px) {
            out.push_back(hashOf(px));
        } else {
            emitPixel(out, prev, px);
        }
        table[hashOf(px)] = px;
        prev = px;
    }
    flushRun();
    w.patch32(8, out.size() - 12);
    return out;
}

Bytes encodeBzip2Qoi(const Bytes& rgba, std::uint32_t width, std::uint32_t height, bool withLength) {
    const Bytes qoi = encodeQoi(rgba, width, height);
    Writer w;
    w.text("2zoq");
    w.u16(width);
    w.u16(height);
    // The optional length is the size of the whole uncompressed "fioq" stream, header included,
    // and that same stream is what bzip2 compresses.
    if (withLength) w.u32(static_cast<std::uint32_t>(qoi.size()));
    w.raw(bzip2(qoi));
    return w.bytes;
}

Bytes encodePage(const Page& page) {
    switch (page.format) {
    case PageFormat::Qoi: return encodeQoi(page.rgba, page.width, page.height);
    case PageFormat::Bzip2Qoi: return encodeBzip2Qoi(page.rgba, page.width, page.height, false);
    case PageFormat::Bzip2QoiWithLength: return encodeBzip2Qoi(page.rgba, page.width, page.height, true);
    case PageFormat::Png: break;
    }
    // Any PNG failure throws, so a page is never stored half encoded.
    PngDeflater deflater;
    EncodedPng png;
    if (encodePngFromRgba(page.rgba, static_cast<std::int32_t>(page.width), static_cast<std::int32_t>(page.height),
                          StoredPixelsPngLevel, deflater, png) != PngResult::Ok) {
        throw std::runtime_error("PNG encoding failed");
    }
    return Bytes(png.bytes().begin(), png.bytes().end());
}

Bytes bzip2(const Bytes& data) {
    // The buffer is data size plus 1% plus 600 bytes, the worst-case bzip2 output size, and
    // libbzip2 lowers length to the bytes actually written. Block size 9, verbosity 0 and the
    // default work factor are used.
    unsigned length = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    Bytes out(length);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                 const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    out.resize(length);
    return out;
}

Bytes gradientPixels(std::uint32_t width, std::uint32_t height) {
    // Triangle waves of different slopes: every channel rises and falls by
    // 1 to 10 a pixel, alpha by 1, so that differences of both signs and of
    // every width occur.
    const auto wave = [](std::uint32_t v) { return static_cast<std::uint8_t>(v % 510 < 256 ? v % 510 : 509 - v % 510); };
    Bytes rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            p[0] = wave(x * 3 + y);
            p[1] = wave(x + y * 2);
            p[2] = wave(x * 7 + y * 10);
            // (x + y) % 64 stays below 256, so alpha runs from 255 down to 192 and then repeats.
            p[3] = static_cast<std::uint8_t>(255 - wave((x + y) % 64));
        }
    }
    return rgba;
}

Bytes patternPixels(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Bytes rgba(std::size_t{width} * height * 4);
    // The seed only sets the starting state of the generator, so equal seeds give equal pixels.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t colour = (state >> 8) % 5;  // few colours: runs, table hits and full colours
        const std::array<std::array<std::uint8_t, 4>, 5> palette = {
            {{0, 0, 0, 0}, {255, 0, 0, 255}, {10, 200, 30, 255}, {90, 90, 250, 128}, {255, 255, 255, 255}}};
        std::copy(palette[colour].begin(), palette[colour].end(), rgba.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return rgba;
}

LaidOut layOutDataFile(const DataFile& file) {
    Writer w;
    Layout layout;
    // STRG has to come after GEN8, SOND, AGRP, SPRT, BGND and FONT, and TPAG after SPRT, BGND and
    // FONT, because their references are patched only once. All offsets in the layout count from
    // the "FORM" tag at 0.
    beginForm(w);
    generalChunk(w, file, layout);
    // Each marker chunk is just a name and a zero size.
    for (const std::string& marker : file.markerChunks) w.endChunk(w.beginChunk(marker.c_str(), layout));
    soundChunk(w, file, layout);
    if (!file.audioGroups.empty()) audioGroupChunk(w, file, layout);
    spriteChunk(w, file, layout);
    backgroundChunk(w, file, layout);
    fontChunk(w, file, layout);
    textureItemChunk(w, layout);
    stringChunk(w, layout);
    textureChunk(w, file, layout);
    if (file.withAudio) audioChunk(w, file.audio, layout);
    endForm(w);
    return {std::move(w.bytes), std::move(layout)};
}

Bytes buildDataFile(const DataFile& file) { return layOutDataFile(file).bytes; }

// Holds only an AUDO chunk, laid out just as in the main file, and its layout is discarded.
Bytes buildAudioGroupFile(const std::vector<std::optional<Bytes>>& audio) {
    Writer w;
    Layout layout;
    beginForm(w);
    audioChunk(w, audio, layout);
    endForm(w);
    return std::move(w.bytes);
}

// With 8-byte texture entries the result uses ideMajor 1, bytecode 16, plain backgrounds and no
// special sprite header, with PNG and "fioq" pages. 12 bytes switches to ideMajor 2, tilesets and
// special version 3. Above 12 the pages become the two "2zoq" kinds. Each list includes absent
// entries and empty ones, such as "blank" with no frames and "none" with no image.
DataFile richDataFile(std::uint32_t textureEntryBytes) {
    DataFile file;
    file.textureEntryBytes = textureEntryBytes;
    file.ideMajor = textureEntryBytes == 8 ? 1 : 2;
    file.bytecode = textureEntryBytes == 8 ? 16 : 17;
    file.backgroundLayout = textureEntryBytes == 8 ? BackgroundLayout::Background : BackgroundLayout::Tileset;
    // Pages of the formats of the layout's time: PNG up to 2022.2, then "2zoq".
    const PageFormat second = textureEntryBytes <= 12 ? PageFormat::Qoi : PageFormat::Bzip2QoiWithLength;
    const PageFormat first = textureEntryBytes <= 12 ? PageFormat::Png : PageFormat::Bzip2Qoi;
    file.pages = {{64, 64, gradientPixels(64, 64), first, std::nullopt},
                  {32, 32, patternPixels(32, 32, 1), second, std::nullopt}};
    const std::uint32_t special = textureEntryBytes == 8 ? 0 : 3;
    Item shrunk = wholeItem(1, 0, 0, 8, 8);  // an image of 16 x 16 stored at 8 x 8
    shrunk.targetWidth = shrunk.targetHeight = shrunk.boundWidth = shrunk.boundHeight = 16;
    Item cropped = wholeItem(0, 10, 20, 12, 6);  // a 12 x 6 piece at 3, 4 of a 20 x 10 image
    cropped.targetX = 3;
    cropped.targetY = 4;
    cropped.boundWidth = 20;
    cropped.boundHeight = 10;
    file.sprites = {
        {true, "hero", 20, 10, special, 0, {cropped, wholeItem(0, 0, 0, 20, 10)}},
        {false, "", 0, 0, 0, 0, {}},
        {true, "shrunk", 16, 16, special, 0, {shrunk}},
        {true, "blank", 8, 8, special, 0, {}},
    };
    file.backgrounds = {{true, "sky", wholeItem(0, 0, 0, 64, 32)}, {true, "none", std::nullopt}};
    file.fonts = {{true, "label", wholeItem(1, 0, 16, 32, 16), 5}, {false, "", std::nullopt, 0}};
    const Bytes wave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const Bytes ogg = {'O', 'g', 'g', 'S', 0, 2, 0, 0};
    // Three audio entries with the middle one absent, so AUDO gets a 0 pointer between two blobs
    // whenever it is written.
    file.audio = {wave, std::nullopt, ogg};
    file.sounds = {{true, "shot", 0x65, "", "shot.wav", 0, 0},
                   {false, "", 0, "", "", 0, 0},
                   {true, "music", 0x64, "", "music.ogg", 0, -1},
                   {true, "theme", 0x66, "", "theme.ogg", 0, 2}};
    if (textureEntryBytes == 8) {  // GMS 1.x: the old sound records, with their type
        file.sounds[0] = {true, "shot", 0, ".wav", "shot.wav", 1, 0};
    } else {  // a sound of audio group 1
        file.audioGroups = {"audiogroup_default", "music"};
        file.sounds.push_back({true, "voice", 0x65, "", "voice.wav", 1, 0});
    }
    return file;
}

}  // namespace tarnwick::fixture::gms
