// The resource walk over whole projects laid out by the project writer, for
// each format version: the events in order, the files and their bytes, how
// the listener steers the walk, and damaged projects.
#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <ostream>

#include "core_fixtures.h"
#include "walk/extract_resources.h"
#include "walk_recorder.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;
using fixture::ProjectDescription;

namespace {

using Event = fixture::HeardEvent;
using fixture::corrupt, fixture::done, fixture::finished, fixture::item, fixture::section;
using fixture::WalkOutcome, fixture::WalkRecorder, fixture::WalkRun;

// What these tests check of a block report.
struct Report {
    // The resource kind of the block. The expected reports use SettingsImage for the three
    // settings images, and GameIcon, Sound, SpriteImage and Background for the rest.
    ResourceKind kind;
    // The entry's position in its section, counting entries that have no block. "boom" is the
    // fourth sound in fullProject, after "shot", an absent sound and "music", so it reports 3.
    // Settings images and the icon report -1.
    std::int32_t index;
    // The image's position within its sprite, counting images that carry no block. Hero's third
    // image therefore reports 2, and every kind except SpriteImage reports -1.
    std::int32_t subImage;
    // The label the listener hears for the block, such as "Game icon" or a sound's name.
    std::string name;
    // The file name under the output folder. ListenerReportsEveryBlock uses it to look up the
    // written file's size.
    std::string fileName;
    BlockResult result;
    // Checked against the size of the file the walk wrote under fileName.
    std::uint64_t contentSize;
    std::size_t eventsBefore;  // how many events the listener had heard when the report came
    // The defaulted comparison checks every field, so EXPECT_EQ can compare whole vectors of
    // reports in one step.
    bool operator==(const Report&) const = default;
};

// Google Test finds this printer by argument-dependent lookup. A failing comparison of reports
// therefore shows readable fields rather than a byte dump.
void PrintTo(const Report& r, std::ostream* os) {
    *os << "{kind " << static_cast<int>(r.kind) << ", index " << r.index << ", sub-image " << r.subImage << ", \""
        << r.name << "\", \"" << r.fileName << "\", result " << r.result << ", " << r.contentSize << " bytes, after "
        << r.eventsBefore << " events}";
}

// Copies only the checked fields of each heard block, in the order the listener heard them.
// Anything else the recorder keeps is left out of the comparison.
std::vector<Report> reportsOf(const fixture::WalkRecord& heard) {
    std::vector<Report> reports;
    for (const fixture::HeardBlock& b : heard.blocks) {
        reports.push_back({b.kind, b.index, b.subImage, b.name, b.fileName, b.result, b.contentSize, b.eventsBefore});
    }
    return reports;
}

// These walks go on after a corrupt block unless told otherwise.
const WalkRun GoOn = {.answers = {.stopOnCorrupt = false}};

// Writes the project, opens it (it must open), walks it into a fresh output folder.
WalkOutcome runWalk(const TempFolder& dir, const ProjectDescription& d, const WalkRun& run = GoOn) {
    // EXPECT rather than ASSERT on the open lets a failed open be reported while the outcome still
    // goes back to the calling test.
    WalkOutcome outcome = fixture::walkBytes(dir.path, fixture::buildProject(d), run);
    EXPECT_EQ(outcome.opened, OpenOk);
    return outcome;
}

// Only the content is set, so everything else about the block keeps the fixture's defaults.
// CorruptBlockIsTheSinksToJudge later replaces the stored data of one block to damage it.
fixture::Block compressed(const Bytes& content) {
    fixture::Block block;
    block.content = content;
    return block;
}

// image() always pairs marker 10 with a block. noImage() gives a marker with no block: the walk
// still asks about it with an EventBlockDone but never writes or reports it, as hero's middle
// image and the "nomarker" background show.
fixture::Image image(const Bytes& content) { return {10, compressed(content)}; }
fixture::Image noImage(std::int32_t marker) { return {marker, {}}; }

// Each pixel is tint XOR (x*31 + y*7), so images of different tint or size differ byte for byte
// and a swapped file is caught. With tint 0x102030, the pixel at (1, 0) is 0x10202F.
Bytes bmp(int width, int height, std::uint32_t tint) {
    return fixture::makeBmp(width, height, [&](int x, int y) { return tint ^ static_cast<std::uint32_t>(x * 31 + y * 7); });
}

// A sound without data still has a name and suffix but no block. "music" in fullProject is such a
// sound, and it brings neither an EventBlockDone nor an item.
fixture::Sound sound(const std::string& name, const std::string& suffix, std::optional<Bytes> data) {
    fixture::Sound s;
    s.name = name;
    s.suffix = suffix;
    s.hasData = data.has_value();
    if (data) s.data = compressed(*data);
    return s;
}

// Only the flag is set, so the entry has no name. fullProject's absent sounds, with flags 0 and 2,
// bring no event at all.
fixture::Sound absentSound(std::int32_t flag) {
    fixture::Sound s;
    s.flag = flag;
    return s;
}

// File names number sub-images by their position in this list, so an imageless entry still uses up
// a number, as in sprite_hero(2)[1].bmp.
fixture::Sprite sprite(const std::string& name, std::vector<fixture::Image> images) {
    fixture::Sprite s;
    s.name = name;
    s.subImages = std::move(images);
    return s;
}

// As with absentSound, only the flag is set. The flags 2 and -1 in fullProject bring no event.
fixture::Sprite absentSprite(std::int32_t flag) {
    fixture::Sprite s;
    s.flag = flag;
    return s;
}

// The image is read for imageFlag 1 and 5 ("sky", "tiles") and not for 0 ("noimage"). An entry
// with flag 0 is heard as an item with no EventBlockDone before it.
fixture::Background background(const std::string& name, std::int32_t imageFlag, fixture::Image img) {
    fixture::Background b;
    b.name = name;
    b.imageFlag = imageFlag;
    b.image = std::move(img);
    return b;
}

// An entry with only its flag. absentBackground(0) in fullProject is passed over without any
// event.
fixture::Background absentBackground(std::int32_t flag) {
    fixture::Background b;
    b.flag = flag;
    return b;
}

// A project with a bit of everything, and what its walk must give.
struct FullProject {
    ProjectDescription description;
    // Every event the walk must send, in order, down to the closing EventFinished.
    std::vector<Event> events;
    // One entry per block asked, in order: the file it writes, or none.
    std::vector<std::optional<std::pair<std::string, Bytes>>> blocks;
};

// Builds a project in which twelve blocks are asked about and ten become files, because two images
// carry only a marker. File names carry each entry's index within its section, so absent entries
// shift the numbers.
FullProject fullProject(std::int32_t version) {
    FullProject p;
    ProjectDescription& d = p.description;
    d.version = version;
    // Distinct sizes and tints give every image its own bytes, so a file written under the wrong
    // name fails the comparison.
    const Bytes front = bmp(8, 2, 0x102030);
    const Bytes back = bmp(8, 2, 0x405060);
    const Bytes loading = bmp(5, 7, 0x708090);
    const Bytes icon = fixture::icoFromPixels(4, std::vector<std::uint32_t>(16, 0xFF00FF00));
    const Bytes shot = fixture::patternBytes(700, 1);
    const Bytes boom = Bytes(5000, 0x80);
    const Bytes hero0 = bmp(3, 3, 0x111111);
    const Bytes hero2 = bmp(3, 4, 0x222222);
    const Bytes sky = bmp(16, 16, 0x0000FF);
    const Bytes tiles = bmp(4, 4, 0x00FF00);

    // Mode 2 is the value these tests use to have both progress bars read. SettingsStretch shows
    // mode 1 reads neither bar, and the unheard-walk cases show modes 0 and 3 do not begin with
    // them.
    d.settings.loadingBarMode = 2;
    d.settings.frontBar = image(front);
    d.settings.backBar = image(back);
    // Flag 1 makes the walk read a loading image; SettingsStretch shows that flag 2 reads none.
    d.settings.loadingImageFlag = 1;
    d.settings.loadingImage = image(loading);
    d.settings.icon = fixture::storedBlock(icon);
    // The sounds sit at indexes 0 to 4, and only "shot" and "boom" have data, so their files carry
    // [0] and [3].
    d.sounds = {sound("shot", ".wav", shot), absentSound(0), sound("music", ".mid", std::nullopt),
                sound("boom", ".ogg", boom), absentSound(2)};
    // "hero" is the second sprite, so its files carry [1]. "empty" has no sub-images and is heard
    // as an item with no EventBlockDone.
    d.sprites = {absentSprite(2), sprite("hero", {image(hero0), noImage(0), image(hero2)}), sprite("empty", {}),
                 absentSprite(-1)};
    // "nomarker" has imageFlag 1 but only marker 11 and no block, so it is asked about yet writes
    // nothing. "tiles" sits at index 4 and gets [4].
    d.backgrounds = {background("sky", 1, image(sky)), absentBackground(0), background("noimage", 0, {}),
                     background("nomarker", 1, noImage(11)), background("tiles", 5, image(tiles))};

    // Every block of an entry is asked about before the entry's item, so hero's three sub-images
    // give three EventBlockDone ahead of one item. finished carries the ten files written, not the
    // twelve blocks asked.
    p.events = {
        section(SectionVarious),
        done(), item("Front loading progressbar"),
        done(), item("Back loading progressbar"),
        done(), item("Loading image"),
        done(), item("Game icon"),
        section(SectionSounds),
        done(), item("shot"),
        done(), item("boom"),
        section(SectionSprites),
        done(), done(), done(), item("hero"),
        item("empty"),
        section(SectionBackgrounds),
        done(), item("sky"),
        item("noimage"),
        done(), item("nomarker"),
        done(), item("tiles"),
        finished(10),
    };
    // Entries line up one to one with the EventBlockDone events above. The two nullopt entries are
    // hero's middle image and the "nomarker" background.
    p.blocks = {
        std::pair{"various_progressbar_front.bmp", front},
        std::pair{"various_progressbar_back.bmp", back},
        std::pair{"various_loading_image.bmp", loading},
        std::pair{"various_gameicon.ico", icon},
        std::pair{"sound_shot[0].wav", shot},
        std::pair{"sound_boom[3].ogg", boom},
        std::pair{"sprite_hero(0)[1].bmp", hero0},
        std::nullopt,
        std::pair{"sprite_hero(2)[1].bmp", hero2},
        std::pair{"background_sky[0].bmp", sky},
        std::nullopt,
        std::pair{"background_tiles[4].bmp", tiles},
    };
    return p;
}

// The files the first n blocks of a full project write.
std::map<std::string, Bytes> filesOfFirstBlocks(const FullProject& p, std::size_t n) {
    std::map<std::string, Bytes> files;
    for (std::size_t i = 0; i < n && i < p.blocks.size(); ++i) {
        // Empty entries add nothing, and the map keyed by name ignores write order. For n = 8, the
        // first eight entries give seven files, because the eighth is hero's markerless image.
        if (p.blocks[i]) files.insert(*p.blocks[i]);
    }
    return files;
}

// The events up to and including the n-th EventBlockDone.
std::vector<Event> eventsUpToBlock(const std::vector<Event>& events, int n) {
    std::vector<Event> prefix;
    for (const Event& e : events) {
        // Each event is kept before the check, so the n-th EventBlockDone itself ends the prefix.
        // With n of 0 or less, the count never reaches zero and every event is returned.
        prefix.push_back(e);
        // For fullProject and n = 1, this returns the Various section and the first
        // EventBlockDone, two events. Callers subtract one to get how many events came before that
        // block.
        if (e.kind == EventBlockDone && --n == 0) break;
    }
    return prefix;
}

// Where the walk begins in a project of the writer's layout.
std::uint32_t walkStart(const ProjectDescription& d) {
    // Versions 530 and 600 start at fixed offsets. For any other version, the start moves with the
    // filler lengths, and it is 132 (21 + 111) when both fillers are zero.
    if (d.version == Version530) return Walk530;
    if (d.version == Version600) return Walk600;
    return static_cast<std::uint32_t>(21 + 4 * d.fillerBefore + 4 * d.fillerAfter + 111);
}

// Parameterised by format version. Google Test builds a fresh fixture, and so a fresh TempFolder,
// for each test and version; tests that walk several times reuse that one folder.
class Walk : public ::testing::TestWithParam<std::int32_t> {
protected:
    std::int32_t version() const { return GetParam(); }
    TempFolder dir;
};

// Names each instance "v" followed by its version number, so a failure names the version rather
// than an index.
std::string versionName(const ::testing::TestParamInfo<std::int32_t>& info) {
    return std::string("v").append(std::to_string(info.param));
}

}  // namespace

// filesWritten must equal the count carried by finished(10) in the expected events.
TEST_P(Walk, FullProjectEventsAndFiles) {
    const FullProject p = fullProject(version());
    const WalkOutcome outcome = runWalk(dir, p.description);
    EXPECT_EQ(outcome.heard.events, p.events);
    EXPECT_EQ(outcome.files, filesOfFirstBlocks(p, p.blocks.size()));
    EXPECT_EQ(outcome.filesWritten, 10);
}

// Only the icon is set, yet every section is still announced, each with no entries.
TEST_P(Walk, EmptyProject) {
    ProjectDescription d;
    d.version = version();
    d.settings.icon = fixture::storedBlock({1, 2, 3});
    const WalkOutcome outcome = runWalk(dir, d);
    const std::vector<Event> expected = {section(SectionVarious), done(),  item("Game icon"), section(SectionSounds),
                                         section(SectionSprites), section(SectionBackgrounds), finished(1)};
    EXPECT_EQ(outcome.heard.events, expected);
    EXPECT_EQ(outcome.files, (std::map<std::string, Bytes>{{"various_gameicon.ico", {1, 2, 3}}}));
}

// Counts of 0 or less read no entries; the sections are still announced.
TEST_P(Walk, CountsOfNoneOrLess) {
    ProjectDescription d;
    d.version = version();
    d.settings.icon = fixture::storedBlock({7});
    // These explicit counts override the lengths of the empty lists. The seven events are the
    // Various section, the icon's EventBlockDone and item, three sections, and finished(1).
    d.soundCount = -5;
    d.spriteCount = 0;
    d.backgroundCount = INT_MIN;
    // Built here but used only in the second walk below.
    fixture::Sprite negative = sprite("none", {});
    negative.subImageCount = -3;
    const WalkOutcome outcome = runWalk(dir, d);
    EXPECT_EQ(outcome.heard.events.back(), finished(1));
    EXPECT_EQ(outcome.heard.events.size(), 7u);

    ProjectDescription withSprite = d;
    // Resetting the sprite count lets it follow the list (one sprite), while the sound and
    // background counts of -5 and INT_MIN carry over. The sub-image count of -3 reads no images,
    // so the sprite gives an item and no EventBlockDone.
    withSprite.spriteCount.reset();
    withSprite.sprites = {negative};
    const WalkOutcome spriteOutcome = runWalk(dir, withSprite);
    const std::vector<Event> expected = {section(SectionVarious), done(),          item("Game icon"),
                                         section(SectionSounds),  section(SectionSprites), item("none"),
                                         section(SectionBackgrounds), finished(1)};
    EXPECT_EQ(spriteOutcome.heard.events, expected);
}

// The sound data flag: in 530 negative means none; in 600 and 701 bit 0 says.
TEST_P(Walk, SoundDataFlags) {
    struct FlagCase {
        std::int32_t flag;
        bool hasData;
    };
    // In 530, any negative flag means no data and zero or more means data. In later versions only
    // bit 0 counts, so -1 (all bits set in two's complement) has data while 4 and INT_MIN have
    // none.
    const std::vector<FlagCase> cases =
        version() == Version530
            ? std::vector<FlagCase>{{-1, false}, {0, true}, {-100, false}, {5, true}, {INT_MIN, false}, {INT_MAX, true}}
            : std::vector<FlagCase>{{0, false}, {1, true}, {2, false}, {3, true}, {-1, true}, {4, false}, {INT_MIN, false}};
    ProjectDescription d;
    d.version = version();
    d.settings.icon = fixture::storedBlock({1});
    std::vector<Event> expected = {section(SectionVarious), done(), item("Game icon"), section(SectionSounds)};
    std::map<std::string, Bytes> files = {{"various_gameicon.ico", {1}}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = std::string("s").append(std::to_string(i));
        // The content length, 40 + i, differs for each sound, so a file holding the wrong sound's
        // data would not match.
        const Bytes content = fixture::patternBytes(40 + i, static_cast<std::uint32_t>(i));
        fixture::Sound s = sound(name, ".snd", content);
        s.dataFlag = cases[i].flag;
        d.sounds.push_back(s);
        if (cases[i].hasData) {
            expected.insert(expected.end(), {done(), item(name)});
            // The file index is the position i among all sounds, including those without data.
            files["sound_" + name + "[" + std::to_string(i) + "].snd"] = content;
        }
    }
    // A sprite behind the sounds shows that every sound was read to its end.
    d.sprites = {sprite("after", {image({4, 4})})};
    files["sprite_after(0)[0].bmp"] = {4, 4};
    // finished counts every file, icon and sprite included. For 530, flags 0, 5 and INT_MAX give
    // three sound files, so five files in all.
    expected.insert(expected.end(), {section(SectionSprites), done(), item("after"), section(SectionBackgrounds),
                                     finished(static_cast<std::int32_t>(files.size()))});
    const WalkOutcome outcome = runWalk(dir, d);
    EXPECT_EQ(outcome.heard.events, expected);
    EXPECT_EQ(outcome.files, files);
}

// The settings images and the stretch passed over before the sounds; a sound
// behind it shows that the walk came out at the right place.
TEST_P(Walk, SettingsStretch) {
    // The three images differ only by tint, so each settings file is checked against its own
    // bytes.
    const Bytes front = bmp(2, 2, 1);
    const Bytes back = bmp(2, 2, 2);
    const Bytes loading = bmp(2, 2, 3);
    const Bytes icon = {0, 0, 1, 0};
    struct SettingsCase {
        const char* label;
        std::function<void(fixture::Settings&)> change;
        std::vector<Event> events;  // from the first settings image to the icon's item
        std::vector<std::string> files;
    };
    // Markers 7, 0 and -1 carry no block: the resource is still asked about and heard as an item
    // but writes no file. Loading image flag 2 brings no event at all. Pair and blob counts add no
    // events; only the sound behind them shows the walk resumed at the right byte. The blob cases
    // run for every version with the same expectations.
    const std::vector<SettingsCase> cases = {
        {"bar mode 2, front marker 7",
         [&](fixture::Settings& s) {
             s.loadingBarMode = 2;
             s.frontBar = noImage(7);
             s.backBar = image(back);
         },
         {done(), item("Front loading progressbar"), done(), item("Back loading progressbar")},
         {"various_progressbar_back.bmp"}},
        {"bar mode 2, back marker 0",
         [&](fixture::Settings& s) {
             s.loadingBarMode = 2;
             s.frontBar = image(front);
             s.backBar = noImage(0);
         },
         {done(), item("Front loading progressbar"), done(), item("Back loading progressbar")},
         {"various_progressbar_front.bmp"}},
        {"bar mode 1 and a loading image",
         [&](fixture::Settings& s) {
             s.loadingBarMode = 1;
             s.loadingImageFlag = 1;
             s.loadingImage = image(loading);
         },
         {done(), item("Loading image")},
         {"various_loading_image.bmp"}},
        {"loading image flag 2", [&](fixture::Settings& s) { s.loadingImageFlag = 2; }, {}, {}},
        {"loading image marker -1",
         [&](fixture::Settings& s) {
             s.loadingImageFlag = 1;
             s.loadingImage = noImage(-1);
         },
         {done(), item("Loading image")},
         {}},
        {"pair count 3", [&](fixture::Settings& s) { s.pairCount = 3; }, {}, {}},
        {"pair count 0", [&](fixture::Settings& s) { s.pairCount = 0; }, {}, {}},
        {"pair count -1", [&](fixture::Settings& s) { s.pairCount = -1; }, {}, {}},
        {"blob count 0 (600)", [&](fixture::Settings& s) { s.blobCount600 = 0; }, {}, {}},
        {"blob count 3 (600)", [&](fixture::Settings& s) { s.blobCount600 = 3; }, {}, {}},
        {"blob count -2 (600)", [&](fixture::Settings& s) { s.blobCount600 = -2; }, {}, {}},
    };
    // at() throws for a name not listed here, so a case that names a file wrongly fails loudly
    // instead of expecting empty content.
    const std::map<std::string, Bytes> contents = {{"various_progressbar_front.bmp", front},
                                                   {"various_progressbar_back.bmp", back},
                                                   {"various_loading_image.bmp", loading}};
    const Bytes tune = fixture::patternBytes(99, 5);
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProjectDescription d;
        d.version = version();
        // The case's change runs before the icon and sound are set, so no case can replace them.
        c.change(d.settings);
        d.settings.icon = fixture::storedBlock(icon);
        d.sounds = {sound("after", ".wav", tune)};

        std::vector<Event> expected = {section(SectionVarious)};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        // Everything from the icon on is the same in every case; only the events before the icon
        // vary.
        expected.insert(expected.end(), {done(), item("Game icon"), section(SectionSounds), done(), item("after"),
                                         section(SectionSprites), section(SectionBackgrounds)});
        std::map<std::string, Bytes> files = {{"various_gameicon.ico", icon}, {"sound_after[0].wav", tune}};
        for (const std::string& name : c.files) files[name] = contents.at(name);
        // The finishing count is the size of the map built just above, icon and sound included.
        expected.push_back(finished(static_cast<std::int32_t>(files.size())));

        const WalkOutcome outcome = runWalk(dir, d);
        EXPECT_EQ(outcome.heard.events, expected);
        EXPECT_EQ(outcome.files, files);
    }
}

// An empty name, or a sound's empty suffix, ends the walk as corrupt at that
// entry: nothing of it is written, and what came before stays.
TEST_P(Walk, EmptyNameOrSuffixIsCorrupt) {
    const Bytes icon = {5};
    const Bytes good = {6, 6};
    struct CorruptCase {
        const char* label;
        std::function<void(ProjectDescription&)> change;
        std::vector<Event> eventsAfterIcon;
        std::size_t files;  // the icon, and the good entry if there is one
    };
    // The bad entry is never asked about, even when it has data, because its name or suffix is
    // checked first. A name whose first byte is zero counts as empty, and an empty suffix is
    // corrupt even on a sound without data.
    const std::vector<CorruptCase> cases = {
        {"sound name",
         [&](ProjectDescription& d) { d.sounds = {sound("good", ".wav", good), sound("", ".wav", Bytes{1})}; },
         {section(SectionSounds), done(), item("good")},
         2},
        {"sound suffix, with data",
         [&](ProjectDescription& d) { d.sounds = {sound("good", ".wav", good), sound("bad", "", Bytes{1})}; },
         {section(SectionSounds), done(), item("good")},
         2},
        {"sound suffix, without data",
         [&](ProjectDescription& d) { d.sounds = {sound("good", ".wav", good), sound("bad", "", std::nullopt)}; },
         {section(SectionSounds), done(), item("good")},
         2},
        {"sprite name",
         [&](ProjectDescription& d) { d.sprites = {sprite("good", {image(good)}), sprite("", {image({1})})}; },
         {section(SectionSounds), section(SectionSprites), done(), item("good")},
         2},
        {"sprite name that starts with a zero byte",
         [&](ProjectDescription& d) { d.sprites = {sprite(std::string("\0x", 2), {image({1})})}; },
         {section(SectionSounds), section(SectionSprites)},
         1},
        {"background name, last entry",
         [&](ProjectDescription& d) {
             // The good background at index 0 is written before the empty name of the last entry
             // ends the walk.
             d.backgrounds = {background("good", 1, image(good)), background("", 1, image({1}))};
         },
         {section(SectionSounds), section(SectionSprites), section(SectionBackgrounds), done(), item("good")},
         2},
        {"background name without image",
         [&](ProjectDescription& d) { d.backgrounds = {background("", 0, {})}; },
         {section(SectionSounds), section(SectionSprites), section(SectionBackgrounds)},
         1},
    };
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProjectDescription d;
        d.version = version();
        d.settings.icon = fixture::storedBlock(icon);
        c.change(d);
        std::vector<Event> expected = {section(SectionVarious), done(), item("Game icon")};
        expected.insert(expected.end(), c.eventsAfterIcon.begin(), c.eventsAfterIcon.end());
        // Every case ends with corrupt() right after the last good entry's events.
        expected.push_back(corrupt());

        const WalkOutcome outcome = runWalk(dir, d);
        EXPECT_EQ(outcome.heard.events, expected);
        // The icon's file stays written even though the walk later ended as corrupt.
        EXPECT_EQ(outcome.files.count("various_gameicon.ico"), 1u);
        EXPECT_EQ(outcome.files.size(), c.files);
    }
}

// A false answer to EventBlockDone ends the walk at once: no item for that
// block, no further event, no further file.
TEST_P(Walk, SinkThatStops) {
    const FullProject p = fullProject(version());
    // Stop points: 1 is the first block, 4 the icon, 5 the first sound, 8 hero's markerless image,
    // and 12 the last block.
    for (const int stopAt : {1, 4, 5, 8, 12}) {
        SCOPED_TRACE("false to block " + std::to_string(stopAt));
        const WalkOutcome outcome =
            runWalk(dir, p.description, {.answers = {.stopAtBlock = stopAt, .stopOnCorrupt = false}});
        // The prefix ends with the EventBlockDone that was answered false, so no item follows it.
        EXPECT_EQ(outcome.heard.events, eventsUpToBlock(p.events, stopAt));
        // The stopped block's own file is expected, because n includes it: a block is written
        // before it is asked about.
        EXPECT_EQ(outcome.files, filesOfFirstBlocks(p, static_cast<std::size_t>(stopAt)));
    }
}

// Only the answer to EventBlockDone steers the walk; other answers are ignored.
TEST_P(Walk, AnswersToOtherEventsAreIgnored) {
    const FullProject p = fullProject(version());
    // With refuseOthers set, the recorder refuses every event other than EventBlockDone, and the
    // walk still runs to the end unchanged.
    const WalkOutcome outcome =
        runWalk(dir, p.description, {.answers = {.stopOnCorrupt = false, .refuseOthers = true}});
    EXPECT_EQ(outcome.heard.events, p.events);
}

// With no one to hear the walk (no sink, no listener), the first settings
// resource is handled (and written, if its block is there) and the walk ends behind it.
TEST_P(Walk, UnheardWalkHandlesOnlyTheFirstSettingsResource) {
    const FullProject full = fullProject(version());
    struct NoSinkCase {
        const char* label;
        std::function<void(fixture::Settings&)> change;
        // The one file the walk writes, or none when the first settings resource has no block.
        std::optional<std::string> file;
    };
    // Which settings resource comes first depends on the settings. It is the front bar with mode
    // 2, the loading image with mode 0, and the icon when mode 3 and flag 0 leave both out. A
    // front marker of 0 makes the first resource write nothing.
    const std::vector<NoSinkCase> cases = {
        {"bar mode 2", [](fixture::Settings&) {}, "various_progressbar_front.bmp"},
        {"bar mode 2, front marker 0", [](fixture::Settings& s) { s.frontBar = noImage(0); }, std::nullopt},
        {"loading image first", [](fixture::Settings& s) { s.loadingBarMode = 0; }, "various_loading_image.bmp"},
        {"icon first",
         [](fixture::Settings& s) {
             s.loadingBarMode = 3;
             s.loadingImageFlag = 0;
         },
         "various_gameicon.ico"},
    };
    for (const NoSinkCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A copy, so each case starts from the full project's settings.
        ProjectDescription d = full.description;
        c.change(d.settings);
        // With no listener, no one answers EventBlockDone, and the walk ends after the first
        // resource.
        const WalkOutcome outcome = runWalk(dir, d, {.withListener = false});
        std::map<std::string, Bytes> expected;
        if (c.file) {
            // Looks up the expected bytes by file name among fullProject's blocks.
            for (const auto& block : full.blocks) {
                if (block && block->first == *c.file) expected.insert(*block);
            }
        }
        EXPECT_EQ(outcome.files, expected);
        // filesWritten must agree with the map: one file or none.
        EXPECT_EQ(outcome.filesWritten, c.file ? 1 : 0);
    }

    // Nothing is read behind the first block: the position stands just past it.
    const Bytes stream = fixture::zlibCompress(fixture::Bytes(full.blocks[0]->second));
    const WalkOutcome outcome = runWalk(dir, full.description, {.withListener = false});
    // The loading bar mode, the front marker and one more four-byte field come before the stream,
    // and the walk stands just past the stream's last byte. When walkStart is 132, the position is
    // 144 plus the stream size.
    EXPECT_EQ(outcome.position, walkStart(full.description) + 4 + 4 + 4 + stream.size());
}

// Every block goes to the listener, with where it belongs and the file it
// went to, just before it is asked about it; images without a block do not.
TEST_P(Walk, ListenerReportsEveryBlock) {
    const FullProject p = fullProject(version());
    const WalkOutcome outcome = runWalk(dir, p.description);
    ASSERT_EQ(outcome.heard.events, p.events);

    // at() throws if the file was not written, so a report that names a file that does not exist
    // fails.
    const auto size = [&](const std::string& fileName) { return outcome.files.at(fileName).size(); };
    // eventsUpToBlock keeps the block-th EventBlockDone, so its size minus one is the number of
    // events heard before it. For example, at(1) is 1: only the Various section.
    const auto at = [&](int block) {  // the events before the block-th EventBlockDone (1-based)
        return eventsUpToBlock(p.events, block).size() - 1;
    };
    using K = ResourceKind;
    // Blocks 8 and 11 are the markerless images and have no report. Each report must arrive just
    // before its own EventBlockDone.
    const std::vector<Report> expected = {
        {K::SettingsImage, -1, -1, "Front loading progressbar", "various_progressbar_front.bmp", BlockOk,
         size("various_progressbar_front.bmp"), at(1)},
        {K::SettingsImage, -1, -1, "Back loading progressbar", "various_progressbar_back.bmp", BlockOk,
         size("various_progressbar_back.bmp"), at(2)},
        {K::SettingsImage, -1, -1, "Loading image", "various_loading_image.bmp", BlockOk,
         size("various_loading_image.bmp"), at(3)},
        {K::GameIcon, -1, -1, "Game icon", "various_gameicon.ico", BlockOk, size("various_gameicon.ico"), at(4)},
        {K::Sound, 0, -1, "shot", "sound_shot[0].wav", BlockOk, size("sound_shot[0].wav"), at(5)},
        {K::Sound, 3, -1, "boom", "sound_boom[3].ogg", BlockOk, size("sound_boom[3].ogg"), at(6)},
        {K::SpriteImage, 1, 0, "hero", "sprite_hero(0)[1].bmp", BlockOk, size("sprite_hero(0)[1].bmp"), at(7)},
        {K::SpriteImage, 1, 2, "hero", "sprite_hero(2)[1].bmp", BlockOk, size("sprite_hero(2)[1].bmp"), at(9)},
        {K::Background, 0, -1, "sky", "background_sky[0].bmp", BlockOk, size("background_sky[0].bmp"), at(10)},
        {K::Background, 4, -1, "tiles", "background_tiles[4].bmp", BlockOk, size("background_tiles[4].bmp"), at(12)},
    };
    EXPECT_EQ(reportsOf(outcome.heard), expected);
}

// The plain sink (the window's way) hears the same events as a listener,
// and its answer counts too: here it stops at the first file that cannot be
// written, while the listener would go on.
TEST_P(Walk, SinkAndListenerBothHearAndEitherStops) {
    const FullProject p = fullProject(version());
    const std::string path = dir.file("project");
    // The project is written and walked by hand here so that a sink can be passed beside the
    // recorder.
    ASSERT_TRUE(fixture::writeFile(path, fixture::buildProject(p.description)));
    ProjectReader reader;
    // This folder does not exist, so the first write fails with BlockCannotWrite.
    OutputFolder output(dir.file("missing"));
    ASSERT_EQ(reader.open(path), OpenOk);
    // The sink refuses only an EventBlockDone whose argument is BlockCannotWrite and agrees to
    // every other event.
    const ExtractionSink sink = [](std::int32_t kind, std::intptr_t argument, std::int32_t) {
        return !(kind == EventBlockDone && argument == BlockCannotWrite);
    };
    // The recorder alone would go on, so the walk ending after the first EventBlockDone can only
    // come from the sink's refusal.
    WalkRecorder recorder({.stopOnCorrupt = false});
    ExtractResources(reader, output, &recorder, {.sink = sink});
    // The walk ends at the front bar, with no item and no EventFinished after it.
    EXPECT_EQ(recorder.record.events, (std::vector<Event>{section(SectionVarious), done(BlockCannotWrite)}));
}

// Files that cannot be created are reported and passed over; the final count
// holds written files only.
TEST_P(Walk, UnwritableFilesAreNotCounted) {
    const FullProject p = fullProject(version());
    std::vector<Event> expected = p.events;
    for (std::size_t i = 0, block = 0; i < expected.size(); ++i) {
        // block advances only on an EventBlockDone, because && skips the increment otherwise.
        // Markerless images keep a plain done(), since they write no file.
        if (expected[i].kind == EventBlockDone && p.blocks[block++]) expected[i] = done(BlockCannotWrite);
    }
    // Nothing is written, so the walk finishes with a count of zero.
    expected.back() = finished(0);
    const WalkOutcome outcome =
        runWalk(dir, p.description, {.answers = {.stopOnCorrupt = false}, .outputFolderMissing = true});
    EXPECT_EQ(outcome.heard.events, expected);
    // The walk does not create the output folder when it is absent.
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

// A block whose data does not inflate is reported as corrupt; the listener decides.
TEST_P(Walk, CorruptBlockIsTheSinksToJudge) {
    FullProject p = fullProject(version());
    // hero is sprite 1, and its first sub-image is the seventh block asked about. Replacing its
    // data with bytes that do not inflate makes that block corrupt.
    p.description.sprites[1].subImages[0].block.data = Bytes{'j', 'u', 'n', 'k'};
    std::vector<Event> expected = p.events;
    // The index of the seventh EventBlockDone among the events.
    const std::size_t corruptAt = eventsUpToBlock(p.events, 7).size() - 1;
    expected[corruptAt] = done(BlockCorrupt);
    // One file fewer: nine instead of ten.
    expected.back() = finished(9);

    const WalkOutcome goOn = runWalk(dir, p.description);
    EXPECT_EQ(goOn.heard.events, expected);
    EXPECT_EQ(goOn.files.count("sprite_hero(0)[1].bmp"), 0u);
    EXPECT_EQ(goOn.files.count("sprite_hero(2)[1].bmp"), 1u);

    const WalkOutcome stopped = runWalk(dir, p.description, {.answers = {.stopOnCorrupt = true}});
    // With stopOnCorrupt, the walk ends on the corrupt block's EventBlockDone, with no item and no
    // EventFinished after it.
    expected.resize(corruptAt + 1);
    EXPECT_EQ(stopped.heard.events, expected);
}

// Names and suffixes from the project are parts of one file name: characters
// that would make it a path, or that file systems refuse, become '_', and
// every file lands in the output folder. Labels keep the name as stored.
TEST_P(Walk, NamesBecomeSafeFileNames) {
    // The nine characters that file systems refuse or read as separators, followed by control
    // characters 1 to 31. Zero is left out, because a zero byte at the front of a name makes the
    // walk corrupt instead.
    std::string unsafe = "\\/:*?\"<>|";
    for (char c = 1; c < 32; ++c) unsafe.push_back(c);
    for (const char c : unsafe) {
        SCOPED_TRACE("character " + std::to_string(static_cast<int>(c)));
        // Each character sits between two letters, in the name and in the middle of the sound's
        // suffix. It must come out as '_' in every file name.
        const std::string name = std::string("a") + c + "b";
        ProjectDescription d;
        d.version = version();
        d.settings.icon = fixture::storedBlock({1});
        d.sounds = {sound(name, std::string(".w") + c + "v", Bytes{2})};
        d.sprites = {sprite(name, {image({3})})};
        d.backgrounds = {background(name, 1, image({4}))};
        const WalkOutcome outcome = runWalk(dir, d);
        const std::map<std::string, Bytes> expected = {{"various_gameicon.ico", {1}},
                                                       {"sound_a_b[0].w_v", {2}},
                                                       {"sprite_a_b(0)[0].bmp", {3}},
                                                       {"background_a_b[0].bmp", {4}}};
        EXPECT_EQ(outcome.files, expected);
        EXPECT_EQ(outcome.heard.events.back(), finished(4));
        const std::vector<Event>& events = outcome.heard.events;
        // The item keeps the name as stored, unsafe character included.
        EXPECT_NE(std::find(events.begin(), events.end(), item(name)), events.end());
        // Every entry below the output folder must be a regular file, so no character created a
        // subfolder.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path / "out")) {
            EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        }
    }

    ProjectDescription d;
    d.version = version();
    d.settings.icon = fixture::storedBlock({1});
    // Dots stay as they are and only the slashes become '_', so "../../up" cannot climb out of the
    // output folder.
    d.sprites = {sprite("../../up", {image({3})})};
    d.sounds = {sound("..", "/../x", Bytes{2})};
    const WalkOutcome outcome = runWalk(dir, d);
    const std::map<std::string, Bytes> expected = {
        {"various_gameicon.ico", {1}}, {"sound_..[0]_.._x", {2}}, {"sprite_.._.._up(0)[0].bmp", {3}}};
    EXPECT_EQ(outcome.files, expected);
    std::vector<std::string> besideOut;
    for (const auto& entry : fs::directory_iterator(dir.path)) besideOut.push_back(entry.path().filename().string());
    std::sort(besideOut.begin(), besideOut.end());
    // Only the output folder and the project sit in the temporary folder, so no file landed beside
    // them.
    EXPECT_EQ(besideOut, (std::vector<std::string>{"out", "project"}));
}

// A project cut short anywhere never passes for a complete one: its walk ends
// as corrupt (or stops at a corrupt block when the listener says so), never with
// EventFinished(0).
TEST_P(Walk, TruncatedProjectNeverEndsComplete) {
    ProjectDescription d;
    d.version = version();
    d.trailerSize = 0;  // the last byte of the file is the last byte the walk reads
    d.settings.loadingBarMode = 2;
    d.settings.frontBar = image({1, 2, 3});
    d.settings.backBar = noImage(0);
    d.settings.loadingImageFlag = 1;
    d.settings.loadingImage = image({4});
    d.settings.icon = fixture::storedBlock({5, 5});
    // One pair in the settings, so the stretch before the icon also holds data that a cut can fall
    // into.
    d.settings.pairCount = 1;
    d.sounds = {sound("s", ".wav", Bytes{6}), absentSound(0), sound("t", ".mid", std::nullopt)};
    d.sprites = {sprite("p", {image({7}), noImage(3), image({8})}), absentSprite(0)};
    d.backgrounds = {background("b", 0, {}), background("c", 1, image({9}))};
    // The complete project; every shorter prefix of it is tried below.
    const Bytes whole = fixture::buildProject(d);
    const std::string path = dir.file("cut");

    // writeFiles is false, so only events are recorded and nothing lands on disk.
    const auto walkCut = [&](bool stopOnCorrupt, OpenResult& opened) {
        const WalkOutcome outcome = fixture::walkFile(
            path, dir.path.string(), {.answers = {.stopOnCorrupt = stopOnCorrupt}, .writeFiles = false});
        opened = outcome.opened;
        return outcome.heard.events;
    };

    ASSERT_TRUE(fixture::writeFile(path, whole));
    // Any value other than OpenOk would do here, since walkCut overwrites it.
    OpenResult opened = OpenCannotRead;
    // The whole file gives seven files: front bar, loading image, icon, "s", two images of "p",
    // and "c". The back bar's marker 0 and the markerless image of "p" write nothing.
    ASSERT_EQ(walkCut(false, opened).back(), finished(7));

    int walked = 0;
    // Every length from 0 up to one byte short of the whole file.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes");
        ASSERT_TRUE(fixture::writeFile(path, Bytes(whole.begin(), whole.begin() + length)));
        for (const bool stopOnCorrupt : {false, true}) {
            const std::vector<Event> events = walkCut(stopOnCorrupt, opened);
            // Only a prefix that ends before the walk's start may fail to open, and then only as
            // corrupt.
            if (opened != OpenOk) {
                ASSERT_EQ(opened, OpenCorrupt);
                ASSERT_LT(length, walkStart(d));
                continue;
            }
            ++walked;
            ASSERT_FALSE(events.empty());
            const auto finishes = std::count_if(events.begin(), events.end(),
                                                [](const Event& e) { return e.kind == EventFinished; });
            // Stopping at a corrupt block is the one way to end without a finishing event.
            // Otherwise, the corrupt end must be the walk's only finishing event.
            if (stopOnCorrupt && events.back() == done(BlockCorrupt)) {
                ASSERT_EQ(finishes, 0);
            } else {
                ASSERT_EQ(events.back(), corrupt());
                ASSERT_EQ(finishes, 1);
            }
        }
    }
    // Every length from walkStart up must have opened and been walked twice, once per
    // stopOnCorrupt value. With walkStart 132 and a 300-byte file, that is 336 walks.
    EXPECT_EQ(walked, 2 * static_cast<int>(whole.size() - walkStart(d)));
}

// A project that ends inside a field of the settings ends the walk there, as
// corrupt and saying where: a marker that was never read is no image without
// a block, and nothing after it is asked about or blamed.
TEST_P(Walk, SettingsCutShortEndAtTheFieldThatIsMissing) {
    ProjectDescription d;
    d.version = version();
    d.settings.loadingBarMode = 2;
    d.settings.frontBar = image({1, 2, 3});
    d.settings.backBar = image({4});
    d.settings.loadingImageFlag = 1;
    d.settings.loadingImage = image({5});
    // mode is the first field read, at the walk's start; each later offset adds the fields before
    // it.
    const std::uint32_t mode = walkStart(d);
    const std::uint32_t frontMarker = mode + 4;
    // The front marker, one more four-byte field and the compressed front bar come before the back
    // marker.
    const std::uint32_t backMarker = frontMarker + 8 + static_cast<std::uint32_t>(fixture::zlibCompress({1, 2, 3}).size());
    const std::uint32_t loadingFlag = backMarker + 8 + static_cast<std::uint32_t>(fixture::zlibCompress({4}).size());
    const std::uint32_t loadingMarker = loadingFlag + 4;
    // iconGap is where the stretch between the loading image and the icon begins.
    const std::uint32_t iconGap = loadingMarker + 8 + static_cast<std::uint32_t>(fixture::zlibCompress({5}).size());
    const std::vector<Event> front = {section(SectionVarious), done(), item("Front loading progressbar")};
    std::vector<Event> back = front;
    back.insert(back.end(), {done(), item("Back loading progressbar")});
    std::vector<Event> loading = back;
    loading.insert(loading.end(), {done(), item("Loading image")});
    // then() takes its events by value, so front, back and loading stay unchanged for the cases
    // that reuse them.
    const auto then = [](std::vector<Event> events) {
        events.push_back(corrupt());
        return events;
    };
    struct Case {
        std::uint32_t cut;
        std::vector<Event> events;
        std::string damage;
    };
    // cut is the number of bytes kept. Cutting at loadingMarker keeps none of that marker's bytes,
    // yet still counts as ending inside it. A cut inside the front marker gives no EventBlockDone.
    const std::vector<Case> cases = {
        {mode + 2, {section(SectionVarious), corrupt()}, "the project ends inside the loading bar mode"},
        {frontMarker + 3, {section(SectionVarious), corrupt()},
         "the project ends inside the marker of various_progressbar_front.bmp"},
        {backMarker + 1, then(front), "the project ends inside the marker of various_progressbar_back.bmp"},
        {loadingFlag + 2, then(back), "the project ends inside the loading image flag"},
        {loadingMarker, then(back), "the project ends inside the marker of various_loading_image.bmp"},
        {iconGap + 11, then(loading), "the project ends inside the settings before the game icon"},
    };
    const Bytes whole = fixture::buildProject(d);
    for (const Case& c : cases) {
        SCOPED_TRACE("cut to " + std::to_string(c.cut) + " bytes");
        const WalkOutcome outcome = fixture::walkBytes(dir.path, Bytes(whole.begin(), whole.begin() + c.cut),
                                                       {.answers = {.stopOnCorrupt = true}, .writeFiles = false});
        ASSERT_EQ(outcome.opened, OpenOk);
        EXPECT_EQ(outcome.heard.events, c.events);
        // The damage text must name the field in which the data ran out.
        EXPECT_EQ(outcome.heard.damage, c.damage);
    }
}

// Counts of 2^31 - 1 with nothing behind them end as corrupt once the data
// runs out, instead of counting on over a failed reader.
TEST_P(Walk, HugeCountsEndAsCorrupt) {
    struct CountCase {
        const char* label;
        std::function<void(ProjectDescription&)> change;
    };
    // Each count is INT_MAX with nothing behind it, and the walk must end as corrupt once the data
    // ends. The pair and blob cases set the counts stored in the settings.
    const std::vector<CountCase> cases = {
        {"sounds", [](ProjectDescription& d) { d.soundCount = INT_MAX; }},
        {"sprites", [](ProjectDescription& d) { d.spriteCount = INT_MAX; }},
        {"backgrounds", [](ProjectDescription& d) { d.backgroundCount = INT_MAX; }},
        {"sub-images",
         [](ProjectDescription& d) {
             fixture::Sprite s = sprite("many", {});
             s.subImageCount = INT_MAX;
             d.sprites = {s};
         }},
        {"pairs", [](ProjectDescription& d) { d.settings.storedPairCount = INT_MAX; }},
        {"600 blobs", [](ProjectDescription& d) { d.settings.storedBlobCount600 = INT_MAX; }},
    };
    for (const CountCase& c : cases) {
        // With no trailer, the data ends right at the count. With 64 bytes behind it, the first
        // entries read some bytes before the data runs out.
        for (const std::size_t trailer : {std::size_t{0}, std::size_t{64}}) {
            SCOPED_TRACE(std::string(c.label) + ", trailer " + std::to_string(trailer));
            ProjectDescription d;
            d.version = version();
            d.trailerSize = trailer;
            d.settings.icon = fixture::storedBlock({1});
            c.change(d);
            // d is built for every version, but the 600 blob count is walked only for Version600.
            if (std::string_view(c.label) == "600 blobs" && version() != Version600) continue;
            const WalkOutcome outcome = runWalk(dir, d);
            ASSERT_FALSE(outcome.heard.events.empty());
            // Every case, whichever count is huge, must end with corrupt().
            EXPECT_EQ(outcome.heard.events.back(), corrupt());
        }
    }
}

// Each TEST_P runs once for each of Version530, Version600 and Version701.
INSTANTIATE_TEST_SUITE_P(Versions, Walk, ::testing::Values(Version530, Version600, Version701), versionName);
