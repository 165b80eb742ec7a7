// Lays out synthetic compiled Game Maker games (.exe) for tests, benchmarks
// and fuzz seeds: a minimal Windows program (PE headers, one code section
// holding the marks a variant is recognised by, a resource section with the
// icon), then the game data. 8.0 / 8.1 games have their layers applied in
// reverse (the swap cipher, the 8.1 XOR, the backwards layer); every variant
// a reader recognises can be made, including those no real file shows. 6.x
// and 7.0 games hold their data at 800,000 or 1,980,000, the body one zlib
// stream coded as the runner codes it.
//
// The records are those of a game: for 8.x no "last changed" doubles,
// sprites with collision masks, backgrounds without tile settings, and
// fonts; for 6.x and 7.0 images as pixels. Nothing is ever run: the "code"
// is only the bytes a reader looks for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gm8_project_writer.h"

namespace tarnwick::fixture::game {

using fixture::Bytes;

enum class Variant {
    Gm80,           // 8.0 runner code at its fixed offsets, header at 2,000,000 (+ step)
    Gm80Scan,       // no runner code: the header found at 2,000,000 + k x 10,000
    Gm80Protected,  // 8.0 behind the backwards layer
    Gm80Upx,        // a UPX-packed runner, the 8.0 data plain behind its image
    Gm81,           // 8.1 runner code at its fixed offset, normal masks
    Gm81TableMasks, // as Gm81, with the multipliers taken from the words before the header
    Gm81CodeScan,   // 8.1 runner code elsewhere in the image
    Gm81Scan,       // no runner code: the default header from 3,800,004
    Gm81Protected,  // 8.1 behind the backwards layer
    Gm81Upx,        // a UPX-packed runner, the 8.1 data plain behind its image
};

// The name a reader gives the variant ("gm80", "gm81-code-scan", ...).
const char* variantName(Variant variant);
bool isGm81(Variant variant);

struct Font {
    std::int32_t exists = 1;
    std::string name = "fnt";
    std::int32_t version = 800;
    std::string systemFont = "Arial";
    std::int32_t size = 12;
    std::int32_t firstCharacter = 32;  // 8.1 packs more into it; bits 0-15 are the character
    std::int32_t lastCharacter = 127;
    std::int32_t atlasWidth = 0;
    std::int32_t atlasHeight = 0;
    Bytes atlas;                            // one coverage byte per pixel
    std::optional<std::int32_t> storedLength;  // stored instead of atlas.size()
    gm8::Damage damage;
};

// A game sprite: the project's sprite fields, and its collision masks.
struct Sprite {
    gm8::Sprite sprite;
    std::int32_t separateMasks = 0;  // 1: one mask per sub-image
    // Stored as the first mask's width and height instead of its sub-image's,
    // its pixels then left out.
    std::optional<std::array<std::int32_t, 2>> maskSides;
};

struct Game {
    Variant variant = Variant::Gm80;
    std::int32_t gameId = 4711;
    gm8::Settings settings;  // the loading bar mode decides whether the bar images follow (not 0)
    std::vector<gm8::Constant> constants;
    gm8::Section<gm8::Sound> sounds;
    gm8::Section<Sprite> sprites;
    gm8::Section<gm8::Background> backgrounds;
    gm8::Section<Font> fonts;
    Bytes icon;                     // the .ico placed in the program's resources; empty: none
    std::optional<Bytes> resources; // the program's resource section as laid out instead (craftedGame)
    std::uint32_t keyNumber = 988801308;  // 8.1: the key number (game id)
    std::uint32_t seed = 0x81A04039;      // 8.1: the first XOR seed
    std::uint32_t gm80HeaderSteps = 0;    // 8.0: the header lies this many 10,000-byte steps on
    std::uint32_t junkAfterData = 64;     // bytes after the fonts that no walk reads
};

// Where the parts of a laid-out game start, for tests that cut or patch it.
struct Layout {
    std::size_t settingsLength = 0;   // G: the settings zblock's length field
    std::size_t cipherHeader = 0;     // the two junk counts
    std::size_t cipherLength = 0;     // the encrypted block's length field
    std::size_t data = 0;             // the encrypted block's first byte
    std::size_t sectionTable = 0;     // the PE section table
    std::size_t resourceData = 0;     // the group icon's data entry in the resource tree
};

struct LaidOut {
    Bytes bytes;
    Layout layout;
};

LaidOut layOutGame(const Game& game);
Bytes buildGame(const Game& game);

// A game with every kind of resource: own bar images (mode 1) and a loading
// image, the icon, sound 0 "shot" with data and 1 deleted, sprite 0 "hero"
// with three sub-images (the second without pixels) and one mask per sub-image, 1 deleted, 2 "bare"
// without sub-images, background 0 "sky" and 1 "blank" of 0 x 0, font 0
// "label" with an atlas. It gives nine files.
Game richGame(Variant variant);

// The plain game data (the block the swap cipher hides), for tests of the walk.
Bytes plainData(const Game& game);

// A 6.x or 7.0 game's image: 540, 1, width, height, then a zlib block of
// width x height pixels B, G, R, A.
struct PixelImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes bgra;
    std::optional<Bytes> stream;  // the block's zlib stream instead of bgra compressed
};

struct OlderSound {
    std::string name;
    std::string suffix = ".wav";
    Bytes data;  // the sound file, stored as a zlib block
};

struct OlderSprite {
    std::string name;
    std::vector<PixelImage> frames;
};

struct OlderBackground {
    std::string name;
    std::optional<PixelImage> image;  // none: its image flag is 0
};

// A 6.x or 7.0 game (gm6exe.md).
struct OlderGame {
    bool gm70 = false;                // a 7.0 game; else 6.x
    std::int32_t loadingBarMode = 1;  // not 0: the back and front bar images follow
    Bytes backBar;                    // BMP files; each stored when not empty
    Bytes frontBar;
    Bytes loadingImage;
    std::vector<OlderSound> sounds;
    std::vector<OlderSprite> sprites;
    std::vector<OlderBackground> backgrounds;
    Bytes icon;                       // the .ico placed in the program's resources; empty: none
    std::optional<Bytes> resources;  // the program's resource section as laid out instead (craftedGame)
    std::int32_t seed = 14877;        // of the body's code table
};

Bytes buildOlderGame(const OlderGame& game);

// A 6.x (or 7.0) game with stock bar images, a loading image, the icon, sound
// 0 "shot", sprite 0 "hero" with two frames, background 0 "sky" and 1 "blank"
// without an image. It gives eight files.
OlderGame richOlderGame(bool gm70);

// Games crafted to cost far more than they hold, each of a kind a reader
// must bound; the tests of those bounds and the benchmark of their memory
// use the same files.
enum class Crafted {
    IconNamedOverAndOver,           // 6.x: the icon group names icon 1 57,000 times, icon 1 being
                                    // the whole resource section (820 KB)
    SmallIconNamedOverAndOver,      // 6.x: the icon group names a small icon 1 57,000 times
    IconDirectoryPointingAtItself,  // 6.x: 131,070 icon entries, all pointing back at their
                                    // directory, and a group of 65,535 entries (2.8 MB)
    IconAsLargeAsItsResources8,     // 8.0: icon 1 being the whole resource section
    FontAtlas32768,                 // 8.0: a font atlas of 32768 x 32768 (1 GiB of zeros)
    NestedZlibImage6,               // 6.x: a 16 x 16 sprite frame whose stream, inside the
                                    // body's, inflates to 256 MiB, its checksum wrong
    NestedZlibImage70,              // 7.0: the same
    PixelImage32768,                // 6.x: a sprite frame of 32768 x 32768 whose stream holds 16 bytes
    CollisionMask2To31,             // 8.0: a sprite's collision mask of 2^31 x 2^31
};
inline constexpr Crafted EveryCrafted[] = {
    Crafted::IconNamedOverAndOver, Crafted::SmallIconNamedOverAndOver, Crafted::IconDirectoryPointingAtItself,
    Crafted::IconAsLargeAsItsResources8, Crafted::FontAtlas32768, Crafted::NestedZlibImage6,
    Crafted::NestedZlibImage70, Crafted::PixelImage32768, Crafted::CollisionMask2To31};
const char* craftedName(Crafted crafted);  // "icon-named-over-and-over", ...
Bytes craftedGame(Crafted crafted);

}  // namespace tarnwick::fixture::game
