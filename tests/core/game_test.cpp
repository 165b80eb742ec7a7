// Compiled games made by the synthetic writer: every variant a reader
// recognises (including those no real file shows) walked as a project is,
// the layers against the values the formats fix, and damage anywhere giving a
// clear error and nothing beyond the damaged resource.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/game_file.h"
#include "gm8_game_writer.h"
#include "png_decoding.h"
#include "walk_recorder.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::fixture;
using game::Variant;

namespace {

// Each call empties and recreates the folder, so files left by an earlier run with the same name
// and process id never show up in the comparisons below; the process id keeps separate test
// processes apart.
fs::path tempFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("tarnwick-game-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Only the keys are kept, so comparing the result against a set checks which files were written
// and ignores their content.
std::set<std::string> namesOf(const std::map<std::string, Bytes>& files) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : files) names.insert(name);
    return names;
}

// Nine names, matching the finished(9) the variant test expects; the damage cases derive their
// expected sets from this one by erasing names.
const std::set<std::string> RichGameFiles{
    "various_progressbar_back.bmp", "various_progressbar_front.bmp", "various_loading_image.bmp",
    "various_gameicon.ico",         "sound_shot[0].wav",             "sprite_hero(0)[0].png",
    "sprite_hero(2)[0].png",        "background_sky[0].png",         "font_label[0].png"};

// The fixture has no members of its own; it only supplies GetParam(), the Variant each
// instantiated test builds and walks.
class GameVariants : public ::testing::TestWithParam<Variant> {};

}  // namespace

// The game is built once, and both passes walk the same bytes into the same folder, so every
// difference between them comes from the worker count alone.
TEST_P(GameVariants, AreWalkedAsProjectsAreWithTheSameFilesForEveryNumberOfWorkers) {
    const game::Game g = game::richGame(GetParam());
    const Bytes bytes = game::buildGame(g);
    const fs::path folder = tempFolder(game::variantName(GetParam()));
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const WalkOutcome outcome = walkBytes(folder, bytes, {.walk = {.workers = workers}});
        // ASSERT rather than EXPECT, because every check after it reads the outcome of an opened
        // walk; a failure here returns from the test and leaves the folder behind until tempFolder
        // clears it on the next run.
        ASSERT_EQ(outcome.opened, OpenOk) << outcome.openDamage << outcome.refusal;
        EXPECT_EQ(outcome.gameVariant, game::variantName(GetParam()));
        // The last event must report completion with a count equal to the nine files of
        // RichGameFiles.
        EXPECT_EQ(outcome.heard.events.back(), finished(9));
        ASSERT_EQ(namesOf(outcome.files), RichGameFiles);

        // Settings images and the sound as stored; the icon as the program holds it.
        EXPECT_EQ(outcome.files.at("various_progressbar_back.bmp"), g.settings.backBar.content);
        EXPECT_EQ(outcome.files.at("various_progressbar_front.bmp"), g.settings.frontBar.content);
        EXPECT_EQ(outcome.files.at("various_loading_image.bmp"), g.settings.loadingImage.content);
        EXPECT_EQ(outcome.files.at("various_gameicon.ico"), g.icon);
        // The sound is compared through its stored data, so it must come out unchanged, byte for
        // byte.
        EXPECT_EQ(outcome.files.at("sound_shot[0].wav"), *g.sounds.entries[0].data);

        // Images: the stored pixels exactly; the font atlas as white with its coverage as alpha.
        const auto pixels = [&](const std::string& name) {
            const auto png = coretest::decodePng(outcome.files.at(name));
            return png ? png->rgba : Bytes{};
        };
        const auto& hero = g.sprites.entries[0].sprite.subImages;
        // The description holds BGRA, while the decoder gives RGBA, so the expected pixels are
        // converted first.
        EXPECT_EQ(pixels("sprite_hero(0)[0].png"), coretest::bgraToRgba(hero[0].bgra));
        EXPECT_EQ(pixels("sprite_hero(2)[0].png"), coretest::bgraToRgba(hero[2].bgra));
        EXPECT_EQ(pixels("background_sky[0].png"), coretest::bgraToRgba(g.backgrounds.entries[0].image.bgra));
        Bytes atlas;
        // Each coverage byte becomes one white RGBA pixel with that coverage as alpha: a coverage
        // of 0x80 gives FF FF FF 80.
        for (const std::uint8_t coverage : g.fonts.entries[0].atlas) atlas.insert(atlas.end(), {255, 255, 255, coverage});
        EXPECT_EQ(pixels("font_label[0].png"), atlas);
    }
    fs::remove_all(folder);
}

// Ten variants. The name generator removes '-' from each variant name because googletest accepts
// only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Synthetic, GameVariants,
                         ::testing::Values(Variant::Gm80, Variant::Gm80Scan, Variant::Gm80Protected, Variant::Gm80Upx,
                                           Variant::Gm81, Variant::Gm81TableMasks, Variant::Gm81CodeScan,
                                           Variant::Gm81Scan, Variant::Gm81Protected, Variant::Gm81Upx),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             std::string name = game::variantName(info.param);
                             std::erase(name, '-');
                             return name;
                         });

// The values the formats fix, computed by hand from their steps.
TEST(GameLayers, GiveTheValuesTheFormatsFix) {
    // The 8.1 key's seed: CRC-32 of the widened key text, not inverted.
    EXPECT_EQ(gm81KeySeed(988801308), 0xF4FD1FF1u);
    // A second key checks that the seed depends on the key value and is not a constant.
    EXPECT_EQ(gm81KeySeed(999999999), 0x2CDB29C6u);

    // The backwards layer over 00 01 ... 0F from offset 2.
    Bytes bytes(16);
    // The input bytes are 00 to 0F, so every changed byte in the expected result can be traced
    // back to its position.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    // With these arguments the first four bytes are left as they were and the twelve after them
    // change; the call returns true because the start lies inside the bytes.
    ASSERT_TRUE(undoBackwardsLayer(bytes, 6, 0x11223344, 0x01020304, 0x100));
    EXPECT_EQ(bytes, (Bytes{0x00, 0x01, 0x02, 0x03, 0x18, 0x26, 0x37, 0x45, 0x1E, 0x2B, 0x3D, 0x4E, 0x1F, 0x2E, 0x41,
                            0x4C}));
    // The start of 17 lies past the 16 bytes, so the call reports failure instead of reading
    // outside them.
    EXPECT_FALSE(undoBackwardsLayer(bytes, 17, 0, 0, 0));  // a start outside the bytes

    // The 8.1 masks over zeros are the masks themselves: normal, and from the
    // words before the header.
    struct MaskCase {
        bool fromTable;
        std::vector<std::uint32_t> masks;
    };
    for (const MaskCase& c : {MaskCase{false, {0xE901D64D, 0x45A30ED6, 0xC34B61BC, 0x710BF6D3}},
                              MaskCase{true, {0x9B325500, 0x89D80664, 0x29622148, 0xC486F7FA, 0x084608DF}}}) {
        // The data laid out is 14 header bytes, two 8-byte spans, 251 bytes, the masks and one
        // more word: 301 bytes for four masks and 305 for five.
        constexpr std::uint32_t header = 14;
        Bytes data(header + 8 + 8 + 251 + 4 * c.masks.size() + 4, 0);
        // These 14 bytes sit before the header offset; the table mode takes its masks from the
        // words found there.
        const std::uint8_t before[header] = {0xFF, 0xFF, 0, 0, 0, 0, 0x44, 0x44, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11};
        std::copy(before, before + header, data.begin());
        // The key is written at header + 8 and a second word at header + 12; every other byte
        // after the header stays zero.
        put32(data, header + 8, 988801308u);
        put32(data, header + 12, 0x81A04039u);
        // Both modes must return the same offset: 14 + 16 + 20 = 50.
        EXPECT_EQ(undoGm81Xor(data, header, c.fromTable), header + 16 + 20);
        // The masks are read from 14 + 16 + 251 = 281 onward; because the data there is zero, XOR
        // leaves exactly the masks.
        const std::size_t e = header + 16 + 251;
        for (std::size_t i = 0; i < c.masks.size(); ++i) {
            EXPECT_EQ(get32(data, e + 4 * i), c.masks[i]) << (c.fromTable ? "table " : "normal ") << i;
        }
    }
}

// Damage anywhere: a clear error, and no file beyond those of the resources
// before the damaged one.
TEST(GameDamage, GivesAClearErrorAndNothingBeyondTheDamagedResource) {
    // The four files written before the sounds section; a walk stopped inside the sounds writes
    // only these.
    const std::set<std::string> settingsFiles{"various_progressbar_back.bmp", "various_progressbar_front.bmp",
                                              "various_loading_image.bmp", "various_gameicon.ico"};
    std::set<std::string> throughSounds = settingsFiles;
    throughSounds.insert("sound_shot[0].wav");
    // Damage confined to one resource costs only that resource's file; the rest of the game is
    // still written.
    std::set<std::string> allButIcon = RichGameFiles;
    allButIcon.erase("various_gameicon.ico");
    std::set<std::string> allButFont = RichGameFiles;
    allButFont.erase("font_label[0].png");

    // describe alters the game description before it is laid out, and spoil alters the bytes after
    // layout; either can be a no-op.
    struct Case {
        const char* name;
        Variant variant;
        std::function<void(game::Game&)> describe;   // damage in the description
        std::function<void(game::LaidOut&)> spoil;   // damage to the bytes laid out
        OpenResult opened;
        const char* says;                 // part of the refusal, the damage at opening or of the walk
        std::set<std::string> files;      // what is written
        bool complete = false;
    };
    // A generic lambda, so the same none converts to both std::function types of Case.
    const auto none = [](auto&) {};
    const std::vector<Case> cases{
        {"cut inside the settings", Variant::Gm80, none,
         [](game::LaidOut& g) { g.bytes.resize(g.layout.settingsLength + 40); }, OpenCorrupt, "settings", {}},
        {"cut inside the cipher header", Variant::Gm81, none,
         [](game::LaidOut& g) { g.bytes.resize(g.layout.cipherHeader + 6); }, OpenCorrupt, "cipher header", {}},
        {"cut inside the game data", Variant::Gm80, none,
         [](game::LaidOut& g) { g.bytes.resize(g.layout.data + 100); }, OpenCorrupt, "cipher header", {}},
        {"a junk count past the end", Variant::Gm80, none,
         [](game::LaidOut& g) { put32(g.bytes, g.layout.cipherHeader, 0x40000000); }, OpenCorrupt, "cipher header", {}},
        {"an encrypted length past the end", Variant::Gm81Scan, none,
         [](game::LaidOut& g) { put32(g.bytes, g.layout.cipherLength, 0x7FFFFFFF); }, OpenCorrupt, "cipher header", {}},
        {"settings that are no zlib stream", Variant::Gm80,
         [](game::Game& g) { g.settings.damage.stream = gm8::Damage::Stream::NotZlib; }, nullptr, OpenCorrupt,
         "protected or damaged", {}},
        {"an 8.0 header of another version", Variant::Gm80, none,
         [](game::LaidOut& g) { put32(g.bytes, g.layout.settingsLength - 12, 801); }, OpenCorrupt, "version 801", {}},
        {"an 8.1 header that is not there", Variant::Gm81, none,
         [](game::LaidOut& g) { std::fill(g.bytes.begin() + 3800004, g.bytes.end(), 0); }, OpenCorrupt,
         "no 8.1 game data header", {}},
        {"a PE header offset past the end", Variant::Gm80, none,
         [](game::LaidOut& g) { put32(g.bytes, 0x3C, 0x7FFFFFF0); }, OpenBadVersion, "not a Game Maker", {}},
        {"a program for another processor", Variant::Gm80, none,
         [](game::LaidOut& g) { g.bytes[0x84] = 0x64, g.bytes[0x85] = 0x86; }, OpenBadVersion, "not a Game Maker", {}},
        {"a packed program without game data", Variant::Gm80Upx, none,
         [](game::LaidOut& g) { g.bytes.resize(g.layout.settingsLength - 16 - 460); }, OpenBadVersion, "UPX", {}},
        {"a section table past the end of the file", Variant::Gm80, none,
         [](game::LaidOut& g) { g.bytes[0x86] = 0xFF, g.bytes[0x87] = 0xFF; }, OpenOk, "", RichGameFiles, true},
        {"an icon whose address lies outside the file", Variant::Gm81, none,
         [](game::LaidOut& g) { put32(g.bytes, g.layout.resourceData, 0x7FFFFFF0); }, OpenOk, "", allButIcon, true},
        {"a sound count past the end", Variant::Gm80, [](game::Game& g) { g.sounds.count = 0x7FFFFFFF; }, nullptr,
         OpenOk, "the sounds", settingsFiles},
        {"a sprite of an unknown version", Variant::Gm81, [](game::Game& g) { g.sprites.entries[0].sprite.version = 900; },
         nullptr, OpenOk, "", throughSounds},
        {"a sprite frame of the wrong length", Variant::Gm80,
         [](game::Game& g) { g.sprites.entries[0].sprite.subImages[2].storedLength = 12; }, nullptr, OpenOk, "",
         throughSounds},
        {"a font atlas of the wrong length", Variant::Gm81, [](game::Game& g) { g.fonts.entries[0].storedLength = 5; },
         nullptr, OpenOk, "", allButFont},
        {"a background record cut short", Variant::Gm80,
         [](game::Game& g) { g.backgrounds.entries[0].damage.cutRecordAfter = 30; }, nullptr, OpenOk, "",
         [&] {
             // A cut background record keeps everything written before it: the settings files, the
             // sound and both sprite frames.
             std::set<std::string> files = throughSounds;
             files.insert({"sprite_hero(0)[0].png", "sprite_hero(2)[0].png"});
             return files;
         }()},
    };
    const fs::path folder = tempFolder("damage");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game::Game g = game::richGame(c.variant);
        // describe runs on every case, which is why each case passes none instead of nullptr for
        // it; spoil is checked for nullptr at the next step.
        c.describe(g);
        game::LaidOut laidOut = game::layOutGame(g);
        if (c.spoil) c.spoil(laidOut);
        // Called with the default options.
        const WalkOutcome outcome = walkBytes(folder, laidOut.bytes);
        EXPECT_EQ(outcome.opened, c.opened);
        // The three texts are joined, so says is found wherever the message appears; an empty says
        // is found in any string and therefore checks nothing.
        const std::string said = outcome.refusal + outcome.openDamage + outcome.heard.damage;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(namesOf(outcome.files), c.files);
        if (outcome.opened == OpenOk) {
            // A walk counts as complete only if its last event is Finished with the complete
            // argument; the check runs only for opened games, which are the only ones walked.
            const bool complete = outcome.heard.events.back().kind == EventFinished &&
                                  outcome.heard.events.back().argument == FinishedComplete;
            EXPECT_EQ(complete, c.complete);
        }
        // Damage is never a refusal, and a refusal never damage.
        if (c.opened == OpenBadVersion) {
            EXPECT_TRUE(outcome.openDamage.empty());
        }
        // Damage at opening must not also carry a refusal.
        if (c.opened == OpenCorrupt) {
            EXPECT_TRUE(outcome.refusal.empty());
        }
    }
    fs::remove_all(folder);
}

// 6.x and 7.0 games: no synthetic writer lays them out, so real games of
// ../shared/corpus-exe are damaged here: cut, or their header changed. Each
// gives damage at opening, never a refusal, and writes nothing.
TEST(GameDamage, OlderGamesCutOrWithAnotherHeaderAreDamaged) {
    // The macro gives the corpus folder; the two games are fixed files, and the offsets spoiled
    // below hold only for them.
    const fs::path corpus = TARNWICK_CORPUS_EXE_DIR;
    const fs::path six = corpus / "600" / "christattum__game-makers-apprentice__Finished__Tic_Tac_Toe.exe";
    const fs::path seven = corpus / "700" / "ArtskydJ__GMK_Source__3D Stuff__3d test.exe";
    // The test skips rather than fails when the corpus is absent.
    if (!fs::is_regular_file(six) || !fs::is_regular_file(seven)) {
        GTEST_SKIP() << "the real 6.x and 7.0 games are not at " << corpus
                     << " (the corpus sits beside the repository as ../shared/corpus-exe)";
    }
    struct Case {
        const char* name;
        fs::path game;
        std::function<void(Bytes&)> spoil;
        const char* says;
    };
    const std::vector<Case> cases{
        {"6.x cut inside its body", six, [](Bytes& b) { b.resize(1500000); }, "no body (READY)"},
        {"6.x body whose compressed bytes are damaged", six, [](Bytes& b) { b[1500000] ^= 0xFF; },
         "not a complete compressed stream"},
        {"6.x body's length past the end", six, [](Bytes& b) { put32(b, 1067370, 0x7FFFFFF0); }, "no body"},
        {"6.x with another version at its header", six, [](Bytes& b) { put32(b, 800004, 601); }, "6.x game data header"},
        {"7.0 cut inside its body", seven, [](Bytes& b) { b.resize(b.size() - 1000); }, "7.0 game"},
        {"7.0 loading image past the end", seven, [](Bytes& b) { put32(b, 1980104 + 4 * 5 + 310 + 625, 0x7FFFFFF0); },
         "7.0 game settings"},
    };
    const fs::path folder = tempFolder("older");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole file is read into memory so spoil can resize it or change single bytes in it.
        Bytes bytes = readFile(c.game.string());
        c.spoil(bytes);
        const WalkOutcome outcome = walkBytes(folder, bytes);
        // Every case must be damage at opening, with no refusal and no file written.
        EXPECT_EQ(outcome.opened, OpenCorrupt);
        EXPECT_NE(outcome.openDamage.find(c.says), std::string::npos) << outcome.openDamage;
        EXPECT_TRUE(outcome.refusal.empty());
        EXPECT_TRUE(outcome.files.empty());
    }
    // The folder is removed only when the loop finishes; a skipped test returns before the folder
    // is ever created.
    fs::remove_all(folder);
}
