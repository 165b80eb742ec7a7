// Lays out synthetic GameMaker Studio data files (data.win and its kin) and
// audio group files from a description, for tests and fuzz seeds: every
// record layout a reader must place (TXTR entries of 8, 12, 16 and 28 bytes;
// pages as PNG, "fioq" and "2zoq" with and without its length field; plain
// and special sprite records of versions 1 to 3 and the frameless kinds; GMS
// 1.x backgrounds and both tileset records; fonts with 0 to 4 extra fields;
// sound records of 36 and 40 bytes; audio groups). Chunks come in the order
// of real files; records are reached through pointer lists and strings
// through references into STRG, as GameMaker writes them. The offsets of
// every part are returned with the bytes, for tests that damage them.
//
// The QOI encoder here is GameMaker's variant as the format describes it
// (two's-complement differences, the 3-byte difference with alpha, long
// runs): test code, never part of the product.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project_writer.h"

namespace tarnwick::fixture::gms {

using fixture::Bytes;

enum class PageFormat {
    Png,
    Qoi,                 // "fioq"
    Bzip2Qoi,            // "2zoq" without the length field (2022.3 to 2022.5)
    Bzip2QoiWithLength,  // "2zoq" with the "fioq" length (2022.6 on)
};

struct Page {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;  // width x height x 4
    PageFormat format = PageFormat::Png;
    std::optional<Bytes> stored;  // stored instead of the encoded pixels (the entry keeps width, height)
};

// A texture page item.
struct Item {
    std::int32_t page = 0;
    std::uint16_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    std::uint16_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
    std::uint16_t boundWidth = 0, boundHeight = 0;
};
// An item that copies w x h at x, y of page to 0, 0 of an image of the same size.
Item wholeItem(std::int32_t page, std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height);

struct Sprite {
    bool present = true;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t specialVersion = 0;  // 0: the plain GMS 1.x record; 1 to 3: the special header
    std::uint32_t type = 0;            // special records: 0 bitmap, 1 SWF, 2 Spine, 3 vector
    std::vector<Item> frames;
};

enum class BackgroundLayout { Background, Tileset, TilesetExtended };

struct Background {
    bool present = true;
    std::string name;
    std::optional<Item> image;
    std::uint32_t tileWidth = 16, tileHeight = 16, tileCount = 4, framesPerTile = 1;
};

struct Font {
    bool present = true;
    std::string name;
    std::optional<Item> atlas;
    std::uint32_t glyphs = 3;
};

struct Sound {
    bool present = true;
    std::string name;
    std::uint32_t flags = 0x65;  // 0x64 + embedded
    std::string type;            // "" is no string
    std::string file;
    std::int32_t group = 0;
    std::int32_t audioId = 0;
};

struct DataFile {
    std::uint32_t ideMajor = 2;  // 1: GameMaker Studio 1.x
    std::uint8_t bytecode = 17;
    std::string gameName = "game";
    std::vector<std::string> markerChunks;  // empty chunks placed after GEN8 ("TGIN", "SEQN", ...)
    std::uint32_t textureEntryBytes = 28;   // 8, 12, 16 or 28
    BackgroundLayout backgroundLayout = BackgroundLayout::Tileset;
    std::uint32_t fontExtras = 0;           // 0 to 4
    std::uint32_t soundRecordBytes = 36;    // 36 or 40
    std::vector<Page> pages;
    std::vector<Sprite> sprites;
    std::vector<Background> backgrounds;
    std::vector<Font> fonts;
    std::vector<Sound> sounds;
    std::vector<std::string> audioGroups;   // AGRP: none when empty
    std::vector<std::optional<Bytes>> audio;  // AUDO entries; nothing: a pointer of 0
    bool withAudio = true;                  // write an AUDO chunk (empty when audio is)
};

// Where the parts of a laid-out file start, by absolute offset.
struct Layout {
    std::map<std::string, std::size_t> chunks;  // a chunk's header (its name)
    std::vector<std::size_t> pageEntries, pageBlobs, items;
    std::vector<std::size_t> sprites, backgrounds, fonts, sounds, audio;  // 0 for an absent one
    std::map<std::string, std::size_t> strings;  // a string's first character
};

struct LaidOut {
    Bytes bytes;
    Layout layout;
};

LaidOut layOutDataFile(const DataFile& file);
Bytes buildDataFile(const DataFile& file);
// An audiogroupN.dat: a FORM holding only AUDO.
Bytes buildAudioGroupFile(const std::vector<std::optional<Bytes>>& audio);

// The stored forms of a page of width x height RGBA pixels.
Bytes encodeQoi(const Bytes& rgba, std::uint32_t width, std::uint32_t height);
Bytes encodeBzip2Qoi(const Bytes& rgba, std::uint32_t width, std::uint32_t height, bool withLength);
Bytes encodePage(const Page& page);
// A bzip2 stream of data.
Bytes bzip2(const Bytes& data);

// Pixels for tests: a page of smooth gradients in every channel (so that its
// QOI stream is mostly differences of every width, negative ones included),
// and a small picture of hard edges.
Bytes gradientPixels(std::uint32_t width, std::uint32_t height);
Bytes patternPixels(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// A file of every kind of resource, for the layout: pages of every format
// the layout has, sprites (one absent, one frameless, one with a shrunk
// frame), backgrounds, fonts and sounds in the file, in group 1 and streamed.
DataFile richDataFile(std::uint32_t textureEntryBytes);

}  // namespace tarnwick::fixture::gms
