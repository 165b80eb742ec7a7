// Crafted compiled games that declare far more than they hold, or nest what
// they hold: icon resources that name one icon 57,000 times or point back at
// themselves, a 32768 x 32768 font atlas, nested zlib images in 6.x and 7.0
// games, a collision mask of 2^31 x 2^31. Each is damage (or, for what
// cannot be encoded, a file not written) of the part it lies in, reported as
// such: a damaged icon alone is lost and the rest of the game extracted. The
// same walk is run extracting, listing (nothing encoded) and with workers:
// the same outcome. What these games cost in time and memory is measured by
// the benchmarks (scripts/bench.sh, the crafted projects), not here.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_fixtures.h"
#include "gm8_game_writer.h"
#include "walk_recorder.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;
namespace game = tarnwick::fixture::game;
using game::Crafted;

namespace {

// How a walk over a game ended, as far as these cases tell it apart.
struct Ending {
    std::string variant;
    bool complete = false;
    bool stoppedAtBlock = false;      // a corrupt block, the window's answer stopping the walk
    BlockProblem problem = BlockProblem::None;  // of the corrupt block
    std::string fileName;             // of the corrupt block
    std::int32_t index = -2;          // of the corrupt block
    std::map<std::string, BlockProblem> notWritten;  // files reported as not written, and why
    std::set<std::string> files;      // written (reported ok)

    bool operator==(const Ending&) const = default;
};

struct Walked {
    Ending ending;
    std::string iconDamage;
    std::map<std::string, Bytes> files;  // on disk
};

Walked walk(const TempFolder& dir, const Bytes& bytes, bool writeFiles, unsigned workers) {
    const fixture::WalkOutcome outcome =
        fixture::walkBytes(dir.path, bytes, {.writeFiles = writeFiles, .walk = {.workers = workers}});
    EXPECT_EQ(outcome.opened, OpenOk) << outcome.openDamage << outcome.refusal;
    Walked walked;
    Ending& e = walked.ending;
    e.variant = outcome.gameVariant;
    for (const fixture::HeardBlock& block : outcome.heard.blocks) {
        if (block.result == BlockOk) e.files.insert(block.fileName);
        if (block.result == BlockCannotWrite) e.notWritten[block.fileName] = block.problem;
        if (block.result == BlockCorrupt) {
            e.problem = block.problem;
            e.fileName = block.fileName;
            e.index = block.index;
        }
    }
    const std::vector<fixture::HeardEvent>& events = outcome.heard.events;
    EXPECT_FALSE(events.empty());
    if (!events.empty()) {
        e.complete = events.back() == fixture::finished(static_cast<std::int32_t>(e.files.size()));
        e.stoppedAtBlock = events.back() == fixture::done(BlockCorrupt);
    }
    walked.iconDamage = outcome.iconDamage;
    walked.files = outcome.files;
    if (writeFiles) {
        std::set<std::string> onDisk;
        for (const auto& [name, content] : outcome.files) onDisk.insert(name);
        EXPECT_EQ(onDisk, e.files) << "the files on disk are not those reported written";
    }
    return walked;
}

const std::set<std::string> OlderSettingsFiles = {"various_progressbar_back.bmp", "various_progressbar_front.bmp",
                                                  "various_loading_image.bmp"};
const std::set<std::string> OlderGameFiles = {
    "various_progressbar_back.bmp", "various_progressbar_front.bmp", "various_loading_image.bmp",
    "various_gameicon.ico",         "sound_shot[0].wav",             "sprite_hero(0)[0].png",
    "sprite_hero(1)[0].png",        "background_sky[0].png"};
const std::set<std::string> Gm8GameFiles = {
    "various_progressbar_back.bmp", "various_progressbar_front.bmp", "various_loading_image.bmp",
    "various_gameicon.ico",         "sound_shot[0].wav",             "sprite_hero(0)[0].png",
    "sprite_hero(2)[0].png",        "background_sky[0].png",         "font_label[0].png"};

std::set<std::string> without(std::set<std::string> files, const std::string& name) {
    files.erase(name);
    return files;
}

struct LimitCase {
    Crafted crafted;
    Ending expected;
    const char* iconDamage = "";  // part of the icon's damage, when it is damaged
};

// The walk goes through; files lists what is written, notWritten what is reported as not written.
Ending complete(const char* variant, std::set<std::string> files, std::map<std::string, BlockProblem> notWritten = {}) {
    Ending e;
    e.variant = variant;
    e.complete = true;
    e.files = std::move(files);
    e.notWritten = std::move(notWritten);
    return e;
}

// A corrupt block: the walk stops at it, with what was written before.
Ending block(const char* variant, BlockProblem problem, std::int32_t index, std::string fileName,
             std::set<std::string> files) {
    Ending e;
    e.variant = variant;
    e.stoppedAtBlock = true;
    e.problem = problem;
    e.index = index;
    e.fileName = std::move(fileName);
    e.files = std::move(files);
    return e;
}

std::vector<LimitCase> limitCases() {
    using P = BlockProblem;
    const std::string icon = "various_gameicon.ico";
    const std::map<std::string, BlockProblem> iconDamaged = {{icon, P::IconDamaged}};
    std::set<std::string> beforeSprites = OlderSettingsFiles;
    beforeSprites.insert({icon, "sound_shot[0].wav"});
    std::set<std::string> gm8BeforeSprites = OlderSettingsFiles;
    gm8BeforeSprites.insert({icon, "sound_shot[0].wav"});
    return {
        {Crafted::IconNamedOverAndOver, complete("gm6", without(OlderGameFiles, icon), iconDamaged),
         "more than the"},
        {Crafted::SmallIconNamedOverAndOver, complete("gm6", OlderGameFiles)},
        {Crafted::IconDirectoryPointingAtItself, complete("gm6", without(OlderGameFiles, icon), iconDamaged),
         "three levels"},
        {Crafted::IconAsLargeAsItsResources8, complete("gm80", without(Gm8GameFiles, icon), iconDamaged),
         "more than the"},
        {Crafted::FontAtlas32768,
         complete("gm80", without(Gm8GameFiles, "font_label[0].png"), {{"font_label[0].png", P::ImageTooLarge}})},
        {Crafted::NestedZlibImage6, block("gm6", P::ImageSizeMismatch, 0, "sprite_hero(0)[0].png", beforeSprites)},
        {Crafted::NestedZlibImage70, block("gm70", P::ImageSizeMismatch, 0, "sprite_hero(0)[0].png", beforeSprites)},
        {Crafted::PixelImage32768,
         complete("gm6", without(OlderGameFiles, "sprite_hero(0)[0].png"), {{"sprite_hero(0)[0].png", P::ImageTooLarge}})},
        {Crafted::CollisionMask2To31, block("gm80", P::RecordCutShort, 0, "", gm8BeforeSprites)},
    };
}

}  // namespace

TEST(GameLimits, CraftedGamesInEveryMode) {
    TempFolder dir;
    for (const LimitCase& c : limitCases()) {
        SCOPED_TRACE(game::craftedName(c.crafted));
        const Bytes bytes = game::craftedGame(c.crafted);
        const Walked extracted = walk(dir, bytes, true, 1);
        EXPECT_EQ(extracted.ending, c.expected);
        if (*c.iconDamage == '\0') {
            EXPECT_EQ(extracted.iconDamage, "");
        } else {
            EXPECT_NE(extracted.iconDamage.find(c.iconDamage), std::string::npos) << extracted.iconDamage;
        }
        // Listing encodes nothing and workers prepare blocks elsewhere: the same ending.
        EXPECT_EQ(walk(dir, bytes, false, 1).ending, extracted.ending) << "listing";
        EXPECT_EQ(walk(dir, bytes, true, 4).ending, extracted.ending) << "four workers";
    }
}

// A group that names the same icon over and over gives it once: the .ico the
// program was built with.
TEST(GameLimits, AnIconNamedOverAndOverIsTakenOnce) {
    TempFolder dir;
    const Walked walked = walk(dir, game::craftedGame(Crafted::SmallIconNamedOverAndOver), true, 1);
    EXPECT_EQ(walked.files.at("various_gameicon.ico"), game::richOlderGame(false).icon);
}
