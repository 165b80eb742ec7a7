// The resource walk over Game Maker 8.0 and 8.1 projects laid out by the 8.x
// project writer: opening, the events in order, the files (stored bytes, and
// PNG files that decode to exactly the stored pixels), what the listener hears
// of each block, damage of every kind, projects cut short and huge counts.
#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <tuple>

#include "core_fixtures.h"
#include "gm8_project_writer.h"
#include "png_decoding.h"
#include "walk/extract_resources.h"
#include "walk_recorder.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;
namespace gm8 = tarnwick::fixture::gm8;

namespace {

using Events = std::vector<fixture::HeardEvent>;
using fixture::corrupt, fixture::done, fixture::finished, fixture::item, fixture::section;
using fixture::HeardBlock, fixture::WalkOutcome, fixture::WalkRun;

// These walks answer as the window does (stop at a corrupt block) unless told
// to go on; a project the test lays out must open.
WalkOutcome run(const TempFolder& dir, const gm8::Project& project, const WalkRun& how = {}) {
    WalkOutcome outcome = fixture::walkBytes(dir.path, gm8::buildProject(project), how);
    EXPECT_EQ(outcome.opened, OpenOk);
    return outcome;
}

std::set<std::string> namesOf(const std::map<std::string, Bytes>& files) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : files) names.insert(name);
    return names;
}

// An image whose every alpha is 255, so that it is written as RGB.
gm8::Image opaqueImage(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    gm8::Image image = gm8::bgraImage(width, height, seed);
    for (std::size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 255;
    return image;
}

gm8::Sound sound(const std::string& name, const std::string& fileType, std::optional<Bytes> data) {
    gm8::Sound s;
    s.name = name;
    s.fileType = fileType;
    s.data = std::move(data);
    return s;
}

gm8::Sprite sprite(const std::string& name, std::vector<gm8::Image> subImages) {
    gm8::Sprite s;
    s.name = name;
    s.subImages = std::move(subImages);
    return s;
}

gm8::Background background(const std::string& name, gm8::Image image) {
    gm8::Background b;
    b.name = name;
    b.image = std::move(image);
    return b;
}

template <typename Entry>
Entry absent() {
    Entry entry;
    entry.exists = 0;
    return entry;
}

// The file holds a PNG whose decoded pixels are exactly the stored ones; an
// opaque image is written as RGB, any other as RGBA.
void expectPngOf(const Bytes& file, const gm8::Image& image) {
    const auto png = decodePng(file);
    ASSERT_TRUE(png.has_value()) << "not a PNG";
    EXPECT_EQ(png->width, image.width);
    EXPECT_EQ(png->height, image.height);
    bool opaque = true;
    for (std::size_t i = 3; i < image.bgra.size(); i += 4) opaque = opaque && image.bgra[i] == 255;
    EXPECT_EQ(png->channelsInFile, opaque ? 3 : 4);
    EXPECT_TRUE(png->rgba == bgraToRgba(image.bgra)) << "decoded pixels differ from the stored ones";
}

// A project with a bit of everything, and what its walk gives.
struct FullProject {
    gm8::Project project;
    Events events;
    std::map<std::string, Bytes> storedFiles;        // written as stored or inflated
    std::map<std::string, gm8::Image> imageFiles;    // written as PNG
};

FullProject fullProject(std::int32_t version) {
    FullProject p;
    gm8::Project& d = p.project;
    d.version = version;
    d.settings.loadingBarMode = 2;
    d.settings.showLoadingImage = 1;
    d.triggers.entries = {gm8::Trigger{}, absent<gm8::Trigger>()};
    d.constants.entries = {{"lives", "3"}, {"title", "\"Game\""}};
    const Bytes shot = fixture::patternBytes(700, 1);
    const Bytes unnamed = fixture::patternBytes(33, 2);
    const Bytes boom = Bytes(5000, 0x80);
    d.sounds.entries = {sound("shot", ".wav", shot), absent<gm8::Sound>(), sound("music", ".mid", std::nullopt),
                        sound("", "", unnamed), sound("boom", ".mp3", boom)};
    const gm8::Image hero0 = gm8::bgraImage(5, 4, 1);
    const gm8::Image hero2 = gm8::bgraImage(3, 7, 2);
    const gm8::Image anonymous = opaqueImage(2, 2, 3);
    // hero's middle sub-image is 4 x 0: no length, no pixels, no file.
    d.sprites.entries = {absent<gm8::Sprite>(), sprite("hero", {hero0, gm8::bgraImage(4, 0, 0), hero2}),
                         sprite("empty", {}), sprite("", {anonymous})};
    const gm8::Image sky = opaqueImage(16, 9, 4);
    const gm8::Image tiles = gm8::bgraImage(8, 8, 5);
    d.backgrounds.entries = {background("sky", sky), absent<gm8::Background>(),
                             background("blank", gm8::bgraImage(0, 0, 0)), background("tiles", tiles)};

    p.events = {section(SectionVarious),
                done(), item("Back loading progressbar"), done(), item("Front loading progressbar"),
                done(), item("Loading image"), done(), item("Game icon"),
                section(SectionSounds), done(), item("shot"), done(), item(""), done(), item("boom"),
                section(SectionSprites), done(), done(), item("hero"), item("empty"), done(), item(""),
                section(SectionBackgrounds), done(), item("sky"), item("blank"), done(), item("tiles"),
                finished(12)};
    p.storedFiles = {{"various_progressbar_back.bmp", d.settings.backBar.content},
                     {"various_progressbar_front.bmp", d.settings.frontBar.content},
                     {"various_loading_image.bmp", d.settings.loadingImage.content},
                     {"various_gameicon.ico", d.settings.icon},
                     {"sound_shot[0].wav", shot},
                     {"sound_[3]", unnamed},
                     {"sound_boom[4].mp3", boom}};
    p.imageFiles = {{"sprite_hero(0)[1].png", hero0}, {"sprite_hero(2)[1].png", hero2},
                    {"sprite_(0)[3].png", anonymous}, {"background_sky[0].png", sky},
                    {"background_tiles[3].png", tiles}};
    return p;
}

void expectFiles(const WalkOutcome& outcome, const FullProject& p) {
    std::set<std::string> expected;
    for (const auto& [name, bytes] : p.storedFiles) {
        expected.insert(name);
        if (outcome.files.count(name)) {
            EXPECT_TRUE(outcome.files.at(name) == bytes) << name;
        }
    }
    for (const auto& [name, image] : p.imageFiles) {
        expected.insert(name);
        SCOPED_TRACE(name);
        if (outcome.files.count(name)) expectPngOf(outcome.files.at(name), image);
    }
    EXPECT_EQ(namesOf(outcome.files), expected);
}

class Gm8Walk : public ::testing::TestWithParam<std::int32_t> {
protected:
    std::int32_t version() const { return GetParam(); }
    TempFolder dir;
};

std::string versionName(const ::testing::TestParamInfo<std::int32_t>& info) {
    return std::string("v").append(std::to_string(info.param));  // "v" + ... trips GCC 12's false -Wrestrict
}

}  // namespace

// The magic and one of the two 8.x versions open, standing on the settings
// record; every other version is refused, 820 (a later 8.1 layout) included;
// a file that ends inside the fixed header is damaged.
TEST(Gm8Open, VersionsAndHeader) {
    TempFolder dir;
    struct OpenCase {
        std::int32_t version;
        std::size_t keep;  // bytes of the file kept
        OpenResult expected;
    };
    const Bytes whole = gm8::buildProject(gm8::Project{});
    const std::vector<OpenCase> cases = {
        {800, whole.size(), OpenOk}, {810, whole.size(), OpenOk},   {820, whole.size(), OpenBadVersion},
        {801, whole.size(), OpenBadVersion}, {702, whole.size(), OpenBadVersion}, {800, 32, OpenOk},
        {800, 31, OpenCorrupt}, {810, 12, OpenCorrupt},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", " + std::to_string(c.keep) + " bytes");
        gm8::Project project;
        project.version = c.version;
        Bytes bytes = gm8::buildProject(project);
        bytes.resize(c.keep);
        const std::string path = dir.file("open.gmk");
        ASSERT_TRUE(fixture::writeFile(path, bytes));
        ProjectReader reader;
        EXPECT_EQ(reader.open(path), c.expected);
        if (c.expected == OpenOk) {
            EXPECT_EQ(reader.position(), 32u);
        }
    }
}

TEST_P(Gm8Walk, FullProjectEventsFilesAndPixels) {
    const FullProject p = fullProject(version());
    const WalkOutcome outcome = run(dir, p.project);
    EXPECT_EQ(outcome.heard.events, p.events);
    expectFiles(outcome, p);
    EXPECT_EQ(outcome.filesWritten, 12);
}

// Every file goes to the listener with its resource, file name, stored size,
// the size of the file written and, for images, width and height.
TEST_P(Gm8Walk, ListenerHearsEveryFile) {
    const FullProject p = fullProject(version());
    const WalkOutcome outcome = run(dir, p.project);
    ASSERT_EQ(outcome.heard.blocks.size(), 12u);
    std::vector<std::tuple<ResourceKind, std::int32_t, std::int32_t, std::string, std::string>> heard;
    for (const HeardBlock& r : outcome.heard.blocks) {
        SCOPED_TRACE(r.fileName);
        heard.emplace_back(r.kind, r.index, r.subImage, r.name, r.fileName);
        EXPECT_EQ(r.result, BlockOk);
        ASSERT_EQ(outcome.files.count(r.fileName), 1u);
        EXPECT_EQ(r.contentSize, outcome.files.at(r.fileName).size());
        if (const auto image = p.imageFiles.find(r.fileName); image != p.imageFiles.end()) {
            EXPECT_EQ(r.imageWidth, image->second.width);
            EXPECT_EQ(r.imageHeight, image->second.height);
            EXPECT_EQ(r.storedSize, image->second.bgra.size());
        } else {
            EXPECT_EQ(r.imageWidth, 0);
            if (r.kind == ResourceKind::Sound || r.kind == ResourceKind::GameIcon) {
                EXPECT_EQ(r.storedSize, r.contentSize);
            }
        }
    }
    using K = ResourceKind;
    const decltype(heard) expected = {
        {K::SettingsImage, -1, -1, "Back loading progressbar", "various_progressbar_back.bmp"},
        {K::SettingsImage, -1, -1, "Front loading progressbar", "various_progressbar_front.bmp"},
        {K::SettingsImage, -1, -1, "Loading image", "various_loading_image.bmp"},
        {K::GameIcon, -1, -1, "Game icon", "various_gameicon.ico"},
        {K::Sound, 0, -1, "shot", "sound_shot[0].wav"},
        {K::Sound, 3, -1, "", "sound_[3]"},
        {K::Sound, 4, -1, "boom", "sound_boom[4].mp3"},
        {K::SpriteImage, 1, 0, "hero", "sprite_hero(0)[1].png"},
        {K::SpriteImage, 1, 2, "hero", "sprite_hero(2)[1].png"},
        {K::SpriteImage, 3, 0, "", "sprite_(0)[3].png"},
        {K::Background, 0, -1, "sky", "background_sky[0].png"},
        {K::Background, 3, -1, "tiles", "background_tiles[3].png"},
    };
    EXPECT_EQ(heard, expected);
}

// Listing and testing read and check every record but encode and create
// nothing: they report the same files, stored sizes and image sizes as an
// extraction, and the size of every file but the PNG files, which only
// encoding tells (0).
TEST_P(Gm8Walk, DryRunWritesNothingAndEncodesNothing) {
    const FullProject p = fullProject(version());
    const WalkOutcome written = run(dir, p.project);
    const WalkOutcome dry = run(dir, p.project, {.writeFiles = false});
    EXPECT_EQ(dry.heard.events, p.events);
    EXPECT_TRUE(dry.files.empty());
    EXPECT_EQ(dry.filesWritten, 12);
    ASSERT_EQ(dry.heard.blocks.size(), written.heard.blocks.size());
    for (std::size_t i = 0; i < dry.heard.blocks.size(); ++i) {
        const fixture::HeardBlock& w = written.heard.blocks[i];
        const fixture::HeardBlock& d = dry.heard.blocks[i];
        SCOPED_TRACE(w.fileName);
        EXPECT_EQ(d.fileName, w.fileName);
        EXPECT_EQ(d.storedSize, w.storedSize);
        EXPECT_EQ(d.imageWidth, w.imageWidth);
        EXPECT_EQ(d.imageHeight, w.imageHeight);
        EXPECT_EQ(d.contentSize, p.imageFiles.count(w.fileName) ? 0 : w.contentSize);
    }
}

// The settings record: which images it stores, the icon, and the triggers
// and constants passed over behind it; a sound behind them shows that the
// walk came out at the right place.
TEST_P(Gm8Walk, SettingsAndWhatFollowsThem) {
    struct SettingsCase {
        const char* label;
        std::function<void(gm8::Project&)> change;
        Events events;                  // from the first settings image up to the sounds
        std::set<std::string> files;    // besides the sound
    };
    const std::vector<SettingsCase> cases = {
        {"no bar images, no loading image", [](gm8::Project&) {}, {done(), item("Game icon")},
         {"various_gameicon.ico"}},
        {"own bar images, back not stored",
         [](gm8::Project& d) {
             d.settings.loadingBarMode = 2;
             d.settings.backBar.exists = 0;
         },
         {done(), item("Front loading progressbar"), done(), item("Game icon")},
         {"various_progressbar_front.bmp", "various_gameicon.ico"}},
        {"own bar images, front not stored",
         [](gm8::Project& d) {
             d.settings.loadingBarMode = 2;
             d.settings.frontBar.exists = 0;
         },
         {done(), item("Back loading progressbar"), done(), item("Game icon")},
         {"various_progressbar_back.bmp", "various_gameicon.ico"}},
        {"loading image shown but not stored",
         [](gm8::Project& d) {
             d.settings.showLoadingImage = 1;
             d.settings.loadingImage.exists = 0;
         },
         {done(), item("Game icon")},
         {"various_gameicon.ico"}},
        {"loading image flag -1",
         [](gm8::Project& d) { d.settings.showLoadingImage = -1; },
         {done(), item("Loading image"), done(), item("Game icon")},
         {"various_loading_image.bmp", "various_gameicon.ico"}},
        {"an icon of no bytes", [](gm8::Project& d) { d.settings.icon.clear(); }, {}, {}},
        {"triggers, constants and long settings texts",
         [](gm8::Project& d) {
             d.triggers.entries = {gm8::Trigger{}, absent<gm8::Trigger>(), gm8::Trigger{}};
             d.constants.entries = {{"a", "1"}, {"", ""}, {"c", std::string(300, 'x')}};
             d.settings.information = std::string(5000, 'i');
         },
         {done(), item("Game icon")},
         {"various_gameicon.ico"}},
    };
    const Bytes tune = fixture::patternBytes(99, 5);
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.label);
        gm8::Project d;
        d.version = version();
        c.change(d);
        d.sounds.entries = {sound("after", ".wav", tune)};
        Events expected = {section(SectionVarious)};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        std::set<std::string> files = c.files;
        files.insert("sound_after[0].wav");
        expected.insert(expected.end(), {section(SectionSounds), done(), item("after"), section(SectionSprites),
                                         section(SectionBackgrounds), finished(static_cast<std::int32_t>(files.size()))});
        const WalkOutcome outcome = run(dir, d);
        EXPECT_EQ(outcome.heard.events, expected);
        EXPECT_EQ(namesOf(outcome.files), files);
        if (outcome.files.count("sound_after[0].wav")) {
            EXPECT_TRUE(outcome.files.at("sound_after[0].wav") == tune);
        }
    }
}

// Names and file types are parts of one file name: characters that would
// make it a path become '_'; a zero byte ends a name; labels keep the name.
TEST_P(Gm8Walk, NamesBecomeSafeFileNames) {
    gm8::Project d;
    d.version = version();
    d.sounds.entries = {sound("../up", "/.wav", Bytes{1}), sound(std::string("cut\0tail", 8), ".w\x01v", Bytes{2})};
    d.sprites.entries = {sprite("a:b*c", {opaqueImage(1, 1, 1)})};
    d.backgrounds.entries = {background("C:\\bg", opaqueImage(1, 1, 2))};
    const WalkOutcome outcome = run(dir, d);
    EXPECT_EQ(namesOf(outcome.files), (std::set<std::string>{"various_gameicon.ico", "sound_.._up[0]_.wav",
                                                               "sound_cut[1].w_v", "sprite_a_b_c(0)[0].png",
                                                               "background_C__bg[0].png"}));
    const Events& events = outcome.heard.events;
    for (const char* label : {"../up", "cut", "a:b*c", "C:\\bg"}) {
        EXPECT_NE(std::find(events.begin(), events.end(), item(label)), events.end()) << label;
    }
}

// Files that cannot be created are reported and passed over; the walk goes
// to its end and counts written files only.
TEST_P(Gm8Walk, UnwritableFilesAreNotCounted) {
    const FullProject p = fullProject(version());
    Events expected = p.events;
    std::replace(expected.begin(), expected.end(), done(), done(BlockCannotWrite));
    expected.back() = finished(0);
    const WalkOutcome outcome = run(dir, p.project, {.outputFolderMissing = true});
    EXPECT_EQ(outcome.heard.events, expected);
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

// Damage of every kind ends the walk at the damaged resource with one corrupt
// block (the window's answer stops it there): nothing of that resource is
// written, what came before stays, and the listener hears why.
TEST_P(Gm8Walk, DamageEndsTheWalkAtTheDamagedResource) {
    using Stream = gm8::Damage::Stream;
    struct DamageCase {
        const char* label;
        std::function<void(gm8::Project&)> change;
        Events eventsBeforeCorrupt;    // after the settings' four files
        std::set<std::string> files;   // besides the settings' four files
        BlockProblem problem;
        std::string fileName;  // of the corrupt block: empty for a record damaged as a whole
    };
    const Bytes boom(64, 1);
    // Up to the sprites: both sounds; up to the backgrounds: hero's two sub-images too.
    const Events toSprites = {section(SectionSounds), done(), item("shot"),
                              done(), item("boom"), section(SectionSprites)};
    Events toBackgrounds = toSprites;
    toBackgrounds.insert(toBackgrounds.end(), {done(), done(), item("hero"), section(SectionBackgrounds)});
    const std::set<std::string> soundFiles = {"sound_shot[0].wav", "sound_boom[1].mp3"};
    std::set<std::string> spriteFiles = soundFiles;
    spriteFiles.insert({"sprite_hero(0)[0].png", "sprite_hero(1)[0].png"});
    const std::vector<DamageCase> cases = {
        {"sound record not zlib",
         [](gm8::Project& d) { d.sounds.entries[1].damage.stream = Stream::NotZlib; },
         {section(SectionSounds), done(), item("shot")}, {"sound_shot[0].wav"}, BlockProblem::NotZlibStream, ""},
        {"sound record with a wrong checksum",
         [](gm8::Project& d) { d.sounds.entries[0].damage.stream = Stream::WrongChecksum; },
         {section(SectionSounds)}, {}, BlockProblem::NotZlibStream, ""},
        {"sound record stream cut short",
         [](gm8::Project& d) {
             d.sounds.entries[0].damage.stream = Stream::CutShort;
             d.sounds.entries[0].damage.streamKept = 20;
         },
         {section(SectionSounds)}, {}, BlockProblem::StreamCutShort, ""},
        {"sound record one byte short of its last field",
         [](gm8::Project& d) {
             d.sounds.entries[0].damage.cutRecordAfter = gm8::soundRecord(d.sounds.entries[0]).size() - 1;
         },
         {section(SectionSounds)}, {}, BlockProblem::RecordCutShort, ""},
        {"sound data length past its record",
         [](gm8::Project& d) { d.sounds.entries[1].dataLength = 100000; },
         {section(SectionSounds), done(), item("shot")}, {"sound_shot[0].wav"}, BlockProblem::RecordCutShort, ""},
        {"sound data length below zero",
         [](gm8::Project& d) { d.sounds.entries[1].dataLength = -1; },
         {section(SectionSounds), done(), item("shot")}, {"sound_shot[0].wav"}, BlockProblem::RecordCutShort, ""},
        {"empty sound record",
         [](gm8::Project& d) { d.sounds.entries[0].damage.cutRecordAfter = 0; },
         {section(SectionSounds)}, {}, BlockProblem::RecordCutShort, ""},
        {"sound zblock length 0",
         [](gm8::Project& d) { d.sounds.entries[0].damage.storedLength = 0; },
         {section(SectionSounds)}, {}, BlockProblem::LengthZero, ""},
        {"sub-image length that is not width x height x 4",
         [](gm8::Project& d) { d.sprites.entries[0].subImages[1].storedLength = 4 * 3 * 3 - 4; },
         toSprites, soundFiles,
         BlockProblem::ImageSizeMismatch, "sprite_hero(1)[0].png"},
        {"sub-image of negative width",
         [](gm8::Project& d) {
             d.sprites.entries[0].subImages[0].width = -2;
             d.sprites.entries[0].subImages[0].pixelsFollow = true;
         },
         toSprites, soundFiles,
         BlockProblem::ImageSizeMismatch, "sprite_hero(0)[0].png"},
        // 65536 x 16384 x 4 is 2^32, which is 0 in 32 bits: the comparison must be made in 64.
        {"image size whose length wraps to 0 in 32 bits",
         [](gm8::Project& d) {
             d.backgrounds.entries[0].image = gm8::Image{800, 65536, 16384, {}, 0, true};
         },
         toBackgrounds, spriteFiles,
         BlockProblem::ImageSizeMismatch, "background_sky[0].png"},
        // Past the real sub-images the collision fields are read as images:
        // laid out as images without pixels, the record runs out in the fifth.
        {"sub-image count 2^31-1",
         [](gm8::Project& d) {
             d.sprites.entries[0].subImageCount = INT_MAX;
             d.sprites.entries[0].mask = {800, 0, 0, 800, 0, 0, 800, 0};
         },
         toSprites, soundFiles,
         BlockProblem::RecordCutShort, ""},
        {"sub-image count below zero",
         [](gm8::Project& d) { d.sprites.entries[0].subImageCount = -1; },
         toSprites, soundFiles,
         BlockProblem::NegativeCount, ""},
        {"sprite record cut in its collision fields",
         [](gm8::Project& d) {
             d.sprites.entries[0].damage.cutRecordAfter = gm8::spriteRecord(d.sprites.entries[0]).size() - 4;
         },
         toSprites, soundFiles,
         BlockProblem::RecordCutShort, ""},
        {"background record cut in its pixels",
         [](gm8::Project& d) {
             d.backgrounds.entries[0].damage.cutRecordAfter = gm8::backgroundRecord(d.backgrounds.entries[0]).size() - 7;
         },
         toBackgrounds, spriteFiles,
         BlockProblem::RecordCutShort, ""},
        {"background zblock length past the end of the file",
         [](gm8::Project& d) { d.backgrounds.entries[0].damage.storedLength = 1 << 30; },
         toBackgrounds, spriteFiles,
         BlockProblem::LengthPastEnd, ""},
    };
    const std::set<std::string> settingsFiles = {"various_gameicon.ico", "various_loading_image.bmp"};
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        gm8::Project d;
        d.version = version();
        d.settings.showLoadingImage = 1;
        d.sounds.entries = {sound("shot", ".wav", Bytes(10, 7)), sound("boom", ".mp3", boom)};
        d.sprites.entries = {sprite("hero", {gm8::bgraImage(3, 3, 1), gm8::bgraImage(3, 3, 2)})};
        d.backgrounds.entries = {background("sky", gm8::bgraImage(4, 4, 3))};
        c.change(d);

        Events expected = {section(SectionVarious), done(), item("Loading image"), done(), item("Game icon")};
        expected.insert(expected.end(), c.eventsBeforeCorrupt.begin(), c.eventsBeforeCorrupt.end());
        expected.push_back(done(BlockCorrupt));
        std::set<std::string> files = settingsFiles;
        files.insert(c.files.begin(), c.files.end());

        const WalkOutcome outcome = run(dir, d);
        EXPECT_EQ(outcome.heard.events, expected);
        EXPECT_EQ(namesOf(outcome.files), files);
        ASSERT_FALSE(outcome.heard.blocks.empty());
        EXPECT_EQ(outcome.heard.blocks.back().result, BlockCorrupt);
        EXPECT_EQ(outcome.heard.blocks.back().problem, c.problem);
        EXPECT_EQ(outcome.heard.blocks.back().fileName, c.fileName);
    }
}

// Damage in the settings: the record as a whole, or one image inside it.
// The whole record is checked before any of its files is written.
TEST_P(Gm8Walk, DamagedSettings) {
    struct SettingsDamage {
        const char* label;
        std::function<void(gm8::Settings&)> change;
        Events events;  // after the first section
        BlockProblem problem;
        std::string fileName;
    };
    const std::vector<SettingsDamage> cases = {
        {"settings record not zlib", [](gm8::Settings& s) { s.damage.stream = gm8::Damage::Stream::NotZlib; },
         {done(BlockCorrupt)}, BlockProblem::NotZlibStream, ""},
        {"settings record ends inside the icon",
         [](gm8::Settings& s) {
             s.showLoadingImage = 0;  // 23 integers, bar mode, loading image flag, 3 integers, icon length
             s.damage.cutRecordAfter = 92 + 4 + 4 + 12 + 4 + 10;
         },
         {done(BlockCorrupt)}, BlockProblem::RecordCutShort, ""},
        {"icon length past the record", [](gm8::Settings& s) { s.iconLength = 1 << 24; }, {done(BlockCorrupt)},
         BlockProblem::RecordCutShort, ""},
        {"loading image stream with a wrong checksum",
         [](gm8::Settings& s) { s.loadingImage.damage.stream = gm8::Damage::Stream::WrongChecksum; },
         {done(BlockCorrupt)}, BlockProblem::NotZlibStream, "various_loading_image.bmp"},
        {"front bar image stream cut short",
         [](gm8::Settings& s) {
             s.loadingBarMode = 2;
             s.frontBar.damage.stream = gm8::Damage::Stream::CutShort;
             s.frontBar.damage.streamKept = 10;
         },
         {done(BlockCorrupt)}, BlockProblem::StreamCutShort, "various_progressbar_front.bmp"},
    };
    for (const SettingsDamage& c : cases) {
        SCOPED_TRACE(c.label);
        gm8::Project d;
        d.version = version();
        d.settings.showLoadingImage = 1;
        c.change(d.settings);
        Events expected = {section(SectionVarious)};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        const WalkOutcome outcome = run(dir, d);
        EXPECT_EQ(outcome.heard.events, expected);
        ASSERT_FALSE(outcome.heard.blocks.empty());
        EXPECT_EQ(outcome.heard.blocks.back().problem, c.problem);
        EXPECT_EQ(outcome.heard.blocks.back().fileName, c.fileName);
        EXPECT_EQ(outcome.files.count(c.fileName), 0u);
    }
}

// A listener that goes on past a damaged record gets the next entries; the
// count of the end holds the files written.
TEST_P(Gm8Walk, ListenerThatGoesOnPastDamage) {
    FullProject p = fullProject(version());
    p.project.sprites.entries[1].damage.stream = gm8::Damage::Stream::WrongChecksum;
    Events expected = p.events;
    // hero's two sub-images and its row give way to one corrupt block.
    const auto hero = std::find(expected.begin(), expected.end(), item("hero")) - expected.begin();
    expected.erase(expected.begin() + hero - 2, expected.begin() + hero + 1);
    expected.insert(expected.begin() + hero - 2, done(BlockCorrupt));
    expected.back() = finished(10);
    const WalkOutcome outcome = run(dir, p.project, {.answers = {.stopOnCorrupt = false}});
    EXPECT_EQ(outcome.heard.events, expected);
    EXPECT_EQ(outcome.files.count("sprite_hero(0)[1].png"), 0u);
    EXPECT_EQ(outcome.files.count("background_tiles[3].png"), 1u);
}

// A project cut short anywhere never passes for a complete one: its walk ends
// as corrupt or stops at a corrupt block, never with a complete finish.
TEST_P(Gm8Walk, CutProjectNeverEndsComplete) {
    gm8::Project d;
    d.version = version();
    d.trailerSize = 0;  // the last byte of the file is the last the walk reads
    d.settings.showLoadingImage = 1;
    d.triggers.entries = {gm8::Trigger{}};
    d.constants.entries = {{"k", "v"}};
    d.sounds.entries = {sound("s", ".wav", Bytes{6}), absent<gm8::Sound>()};
    d.sprites.entries = {sprite("p", {gm8::bgraImage(2, 2, 1)})};
    d.backgrounds.entries = {background("b", gm8::bgraImage(0, 0, 0))};
    const Bytes whole = gm8::buildProject(d);
    ASSERT_EQ(fixture::walkBytes(dir.path, whole, {.writeFiles = false}).heard.events.back(), finished(4));
    for (std::size_t length = 32; length < whole.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes");
        for (const bool stopOnCorrupt : {true, false}) {
            const WalkOutcome outcome =
                fixture::walkBytes(dir.path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)),
                                   {.answers = {.stopOnCorrupt = stopOnCorrupt}, .writeFiles = false});
            ASSERT_EQ(outcome.opened, OpenOk);
            ASSERT_FALSE(outcome.heard.events.empty());
            // A cut among the passed-over triggers and constants shows at the
            // next section; a cut in a record, at that record.
            if (!(stopOnCorrupt && outcome.heard.events.back() == done(BlockCorrupt))) {
                ASSERT_EQ(outcome.heard.events.back(), corrupt());
            }
            ASSERT_EQ(std::count_if(outcome.heard.events.begin(), outcome.heard.events.end(),
                                    [](const fixture::HeardEvent& e) {
                                        return e.kind == EventFinished && e.argument == FinishedComplete;
                                    }),
                      0);
        }
    }
}

// Counts of 2^31 - 1 with nothing behind them end as corrupt once the data
// runs out, instead of counting on: at the first record that is not there,
// or, for the passed-over triggers and constants, at the next section.
TEST_P(Gm8Walk, HugeCountsEndAsCorrupt) {
    struct CountCase {
        const char* label;
        std::function<void(gm8::Project&)> change;
        bool passedOver;
    };
    const std::vector<CountCase> cases = {
        {"triggers", [](gm8::Project& d) { d.triggers.count = INT_MAX; }, true},
        {"constants", [](gm8::Project& d) { d.constants.count = INT_MAX; }, true},
        {"sounds", [](gm8::Project& d) { d.sounds.count = INT_MAX; }, false},
        {"sprites", [](gm8::Project& d) { d.sprites.count = INT_MAX; }, false},
        {"backgrounds", [](gm8::Project& d) { d.backgrounds.count = INT_MAX; }, false},
    };
    // Where no block is to blame, the listener hears where the project ends.
    for (const CountCase& c : cases) {
        for (const bool stopOnCorrupt : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (stopOnCorrupt ? ", stop on corrupt" : ", go on"));
            gm8::Project d;
            d.version = version();
            d.trailerSize = 0;
            c.change(d);
            const WalkOutcome outcome = run(dir, d, {.answers = {.stopOnCorrupt = stopOnCorrupt}});
            ASSERT_FALSE(outcome.heard.events.empty());
            EXPECT_EQ(outcome.heard.events.back(), stopOnCorrupt && !c.passedOver ? done(BlockCorrupt) : corrupt());
            if (outcome.heard.events.back() == corrupt()) {
                EXPECT_EQ(outcome.heard.damage, std::string("the project ends inside the ") + c.label);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Gm8Walk, ::testing::Values(Version800, Version810), versionName);
