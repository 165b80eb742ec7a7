// Compiled Game Maker games (.exe): finding the game data in the program
// file, undoing the layers that hide it, and handing it to the same record
// readers the project walks use.
//
// A game is the Game Maker runner (a Windows program) with the game's data
// appended behind its image or at a fixed offset. Which runner built it
// decides where the data lies and how it is hidden:
//   8.0  a 16-byte header (1234321, 800, ...) found by the offsets in the
//        runner's loader code, then the data as below;
//   8.1  an 8-byte header whose halves interleave 0xF7140067, then a key
//        number and a seed: every dword from a point behind them to the end
//        of the file is XORed with a generated mask;
//   both the game settings (a zlib record), a helper DLL to pass over, and
//        a block hidden by a byte-swap cipher: undone, it holds the same
//        sections of zlib records as an 8.x project (without the "last
//        changed" doubles, with collision masks in sprites, without tile
//        settings in backgrounds, with font atlases);
//   6.x  at 800,000: a header, the DLL, then one zlib stream whose content is
//        byte-substituted; 7.0 at 1,980,000: the settings plain, the DLL, then
//        one zlib stream coded like a 7.0 project's body. Both hold the same
//        sections as the project formats, with images as pixels.
// The icon lives in the program's PE resources and is rebuilt as an .ico.
//
// The file is held once, as a private copy that the layers are undone in;
// nothing is ever executed or loaded as a library. Every count, length and
// offset is checked against the bytes really there before it is used, and
// every scan stops at the end of the file.
#pragma once

#include <cstdint>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "reader/project_reader.h"

namespace tarnwick {

// How the game data of a program was found.
enum class GameVariant {
    None,
    Gm80,           // the 8.0 runner's loader code at its fixed offsets
    Gm80Protected,  // 8.0 behind an added layer that runs backwards from the file's end
    Gm80Scan,       // 8.0 header found by scanning (no runner code recognised)
    Gm80Upx,        // 8.0 data lying plain after a UPX-packed runner
    Gm81,           // the 8.1 runner's loader code at its fixed offset
    Gm81TableMasks, // as Gm81, with XOR multipliers taken from the bytes before the header
    Gm81CodeScan,   // the 8.1 loader code found by scanning the runner's image
    Gm81Protected,  // 8.1 behind the added backwards layer
    Gm81Scan,       // 8.1 default header found by scanning
    Gm81Upx,        // 8.1 data lying plain after a UPX-packed runner
    Gm6,            // a 6.x game
    Gm70,           // a 7.0 game
};

// The variant's short name as reports give it ("gm80", "gm81-code-scan", ...).
const char* gameVariantName(GameVariant variant);

// What opening a game found besides the reader's state.
struct GameData {
    GameVariant variant = GameVariant::None;
    // Why the file is not read when it is no game this reader knows (open
    // answered OpenBadVersion): "not a Game Maker 6.x, 7.0, 8.0 or 8.1 game
    // executable", "packed with UPX", ... Empty otherwise.
    std::string refusal;
    // Why the game data is damaged (open answered OpenCorrupt). Empty otherwise.
    std::string damage;
    // The game icon rebuilt from the program's resources as an .ico file;
    // empty when the program has none, or when its resources are damaged.
    std::vector<std::uint8_t> icon;
    // Why the icon's resources are damaged (they break the format's rules):
    // the icon alone is lost, the rest of the game is read. Empty otherwise.
    std::string iconDamage;
    // 8.x: where the plain game data (the block the swap cipher hid) starts;
    // the walk passes over what lies between the settings and it.
    std::uint32_t dataStart = 0;

    bool isGame() const { return variant != GameVariant::None; }
};

// Whether bytes (the start of a file) are those of a Windows program ("MZ").
bool startsAsProgram(std::span<const std::uint8_t> bytes);

// Whether the regular file at path starts as a Windows program (reads 2 bytes).
bool fileStartsAsProgram(const std::string& path);

// Opens a file that starts as a Windows program: reads it whole into
// reader's memory, finds the game data, undoes its layers in place and
// leaves the reader as ProjectReader::open leaves it for a project of the
// same family: version 800 or 810 standing on the settings record, or 600 or
// 701 standing on the loading bar mode. Returns OpenOk; OpenBadVersion for a
// program that is no game this reader knows (game.refusal says what it is);
// OpenCorrupt for damaged game data (game.damage says what); OpenCannotRead.
OpenResult openGame(ProjectReader& reader, const std::string& path, GameData& game);

// The same on bytes already in reader's memory (reader.fileLength of them).
OpenResult openGameInMemory(ProjectReader& reader, GameData& game);

// Opens path as a project or, when it starts as a Windows program, as a
// game. A GameMaker: Studio data file ("FORM") is refused with a refusal.
OpenResult openProjectOrGame(ProjectReader& reader, const std::string& path, GameData& game);

// The same on bytes a caller holds already (length of them), which the
// reader takes as its copy: a game when they start as a Windows program, else
// as ProjectReader::openInMemory opens a project.
OpenResult openProjectOrGameInMemory(ProjectReader& reader, std::unique_ptr<std::uint8_t[]> bytes,
                                     std::uint64_t length, GameData& game);

// The layers, exposed for tests with the values the formats fix.

// The 8.1 XOR layer over bytes from the 8-byte header at headerAt. With
// tableMasks, the multipliers come from the words before the header. Answers the
// offset of the settings length (G), or 0 when the header or its key do not
// fit, or the multiplier table cannot be built.
std::uint32_t undoGm81Xor(std::span<std::uint8_t> bytes, std::uint32_t headerAt, bool tableMasks);

// The backwards dword layer from offset start - 4 to the end. False when
// start is outside the bytes.
bool undoBackwardsLayer(std::span<std::uint8_t> bytes, std::uint32_t start, std::uint32_t x0, std::uint32_t a0,
                        std::uint32_t d);

// The byte-swap cipher over block with the 256-byte table.
void undoSwapCipher(std::span<std::uint8_t> block, std::span<const std::uint8_t, 256> table);

// The CRC-32 of the widened key text of key number n, not inverted (seed2).
std::uint32_t gm81KeySeed(std::uint32_t n);

}  // namespace tarnwick
