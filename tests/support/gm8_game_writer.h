// Lays out synthetic compiled Game Maker 8.0 / 8.1 games (.exe) for tests,
// benchmarks and fuzz seeds: a minimal Windows program (PE headers, one code
// section holding the marks a variant is recognised by, a resource section
// with the icon), then the game data with its layers applied in reverse (the
// swap cipher, the 8.1 XOR, the backwards layer). Every variant a reader
// recognises can be made, including those no real file shows.
//
// The records are those of a game: no "last changed" doubles, sprites with
// collision masks, backgrounds without tile settings, and fonts. Nothing is
// ever run: the "code" is only the bytes a reader looks for.
#pragma once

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

}  // namespace tarnwick::fixture::game
