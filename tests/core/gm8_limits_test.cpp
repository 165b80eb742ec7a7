// Crafted 8.x projects that declare more than they hold, hold more than their
// fields, or hold values in fields the format fixes: each is damage (or a
// version not supported) of the resource or section it lies in, reported as
// such, and nothing of that resource is written. The same walk is run
// extracting, listing (nothing encoded) and with workers: the same outcome.
// What these cases cost in memory is measured by the benchmarks
// (scripts/bench.sh, the crafted projects), not here.
#include <climits>
#include <functional>
#include <optional>
#include <set>

#include "core_fixtures.h"
#include "png_decoding.h"
#include "gm8_project_writer.h"
#include "reader/record_stream.h"
#include "walk/extract_resources.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;
namespace gm8 = tarnwick::fixture::gm8;

namespace {

// How a walk ended, as far as these cases tell it apart.
struct Ending {
    bool complete = false;
    bool stoppedAtBlock = false;  // a corrupt block, the window's answer stopping the walk
    BlockProblem problem = BlockProblem::None;
    std::string fileName;         // of the corrupt block
    std::int32_t index = -2;      // of the corrupt block
    std::int32_t value = 0;       // the field value at fault
    std::string damage;           // why the walk ended when no block is to blame
    bool unsupported = false;     // ... a part of a version not read
    std::set<std::string> files;  // written (reported ok)
    std::vector<std::string> written;  // reported ok, in order

    bool operator==(const Ending&) const = default;
};

class Listener : public StopOnCorruptListener {
public:
    void onResourceBlock(const ResourceBlock& block) override {
        if (block.result == BlockOk) {
            ending.files.insert(std::string(block.fileName));
            ending.written.emplace_back(block.fileName);
        }
        if (block.result == BlockCorrupt) {
            ending.problem = block.report.problem;
            ending.fileName = block.fileName;
            ending.index = block.index;
            ending.value = block.report.fieldValue;
        }
    }
    void onDamage(std::string_view text) override { ending.damage = text; }
    void onUnsupported(std::string_view text) override {
        ending.damage = text;
        ending.unsupported = true;
    }
    Ending ending;
};

Ending walk(const TempFolder& dir, const Bytes& bytes, bool writeFiles, unsigned workers) {
    const std::string path = dir.file("crafted.gmk");
    EXPECT_TRUE(fixture::writeFile(path, bytes));
    fs::remove_all(dir.path / "out");
    ProjectReader reader;
    OutputFolder output = writeFiles ? OutputFolder(dir.folder("out")) : OutputFolder::dryRun();
    EXPECT_EQ(reader.open(path), OpenOk);
    Listener listener;
    ExtractResources(reader, output, &listener, {.workers = workers});
    Ending ending = listener.ending;
    ending.complete = listener.complete;
    ending.stoppedAtBlock = listener.stoppedOnCorrupt;
    EXPECT_TRUE(listener.finished || listener.stoppedOnCorrupt);
    if (writeFiles) {
        std::set<std::string> onDisk;
        for (const auto& [name, content] : fixture::readFiles(dir.path / "out")) onDisk.insert(name);
        EXPECT_EQ(onDisk, ending.files) << "the files on disk are not those reported written";
    }
    return ending;
}

// A BMP file of size x size whose header states its own size.
Bytes bmp(int size) {
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(size) * size, 0x336699);
    return fixture::bmpFromPixels(size, size, rgb);
}

const std::set<std::string> SettingsFiles = {"various_loading_image.bmp", "various_gameicon.ico"};
const std::set<std::string> SoundFiles = {"sound_shot[0].wav"};
const std::set<std::string> SpriteFiles = {"sprite_hero(0)[0].png", "sprite_hero(1)[0].png"};
const std::set<std::string> BackgroundFiles = {"background_sky[0].png"};

std::set<std::string> join(std::initializer_list<std::set<std::string>> parts) {
    std::set<std::string> all;
    for (const auto& part : parts) all.insert(part.begin(), part.end());
    return all;
}

// A small project with one resource of each kind, after the settings' loading image and icon.
gm8::Project base() {
    gm8::Project d;
    d.settings.showLoadingImage = 1;
    d.settings.loadingImage.content = bmp(6);
    d.triggers.entries = {gm8::Trigger{}};
    d.constants.entries = {{"lives", "3"}};
    gm8::Sound sound;
    sound.name = "shot";
    sound.data = fixture::patternBytes(300, 1);
    d.sounds.entries = {sound};
    gm8::Sprite sprite;
    sprite.name = "hero";
    sprite.subImages = {gm8::bgraImage(3, 3, 1), gm8::bgraImage(3, 3, 2)};
    d.sprites.entries = {sprite};
    gm8::Background background;
    background.name = "sky";
    background.image = gm8::bgraImage(4, 4, 3);
    d.backgrounds.entries = {background};
    return d;
}

struct LimitCase {
    const char* label;
    std::function<void(gm8::Project&)> change;
    Ending expected;
};

// A corrupt block: the walk stops at it, with what was written before.
Ending block(BlockProblem problem, std::int32_t index, std::string fileName, std::set<std::string> files,
             std::int32_t value = 0) {
    Ending e;
    e.stoppedAtBlock = true;
    e.problem = problem;
    e.index = index;
    e.fileName = std::move(fileName);
    e.value = value;
    e.files = std::move(files);
    return e;
}

// The walk ends as corrupt (or unsupported) where no block is to blame.
Ending section(std::string damage, bool unsupported, std::set<std::string> files) {
    Ending e;
    e.damage = std::move(damage);
    e.unsupported = unsupported;
    e.files = std::move(files);
    return e;
}

Ending complete(std::set<std::string> files) {
    Ending e;
    e.complete = true;
    e.files = std::move(files);
    return e;
}

std::string unsupportedSection(const char* name, std::int32_t version) {
    return std::string("the ") + name + " section is of version " + std::to_string(version) +
           ", which is not supported (this tool reads 800)";
}

std::string negativeCount(const char* name, std::int32_t count) {
    return std::string("the ") + name + " section has a negative count (" + std::to_string(count) + ")";
}

std::vector<LimitCase> limitCases() {
    using P = BlockProblem;
    const auto all = join({SettingsFiles, SoundFiles, SpriteFiles, BackgroundFiles});
    const auto throughSounds = join({SettingsFiles, SoundFiles});
    const auto throughSprites = join({SettingsFiles, SoundFiles, SpriteFiles});
    return {
        // Nested compression: the loading image is a BMP inside a zlib stream inside the settings record.
        {"nested bomb: 16 MiB of zeros behind a 6 x 6 BMP",
         [](gm8::Project& d) { d.settings.loadingImage.content.resize(bmp(6).size() + (16u << 20), 0); },
         block(P::BitmapSizeMismatch, -1, "various_loading_image.bmp", {})},
        {"loading image shorter than its header states",
         [](gm8::Project& d) { d.settings.loadingImage.content.resize(bmp(6).size() - 1); },
         block(P::BitmapSizeMismatch, -1, "various_loading_image.bmp", {})},
        {"loading image that is not a BMP",
         [](gm8::Project& d) { d.settings.loadingImage.content = fixture::patternBytes(200, 7); },
         block(P::NotBitmap, -1, "various_loading_image.bmp", {})},
        {"loading image with bytes after its stream",
         [](gm8::Project& d) { d.settings.loadingImage.damage.bytesAfterStream = 3; },
         block(P::BytesAfterStream, -1, "various_loading_image.bmp", {})},
        // Records with no end.
        {"settings record with a byte after its last field",
         [](gm8::Project& d) { d.settings.damage.zerosAfterRecord = 1; }, block(P::RecordTooLong, -1, "", {})},
        {"sound record padded with 16 MiB of zeros",
         [](gm8::Project& d) { d.sounds.entries[0].damage.zerosAfterRecord = 16u << 20; },
         block(P::RecordTooLong, 0, "", SettingsFiles)},
        {"sprite record with bytes after its stream",
         [](gm8::Project& d) { d.sprites.entries[0].damage.bytesAfterStream = 1; },
         block(P::BytesAfterStream, 0, "", throughSounds)},
        {"absent background whose record holds more than its flag",
         [](gm8::Project& d) {
             d.backgrounds.entries[0].exists = 0;
             d.backgrounds.entries[0].damage.zerosAfterRecord = 4;
         },
         block(P::RecordTooLong, 0, "", throughSprites)},
        // Exists flags are 0 or 1.
        {"sound exists flag 2", [](gm8::Project& d) { d.sounds.entries[0].exists = 2; },
         block(P::BadExistsFlag, 0, "", SettingsFiles, 2)},
        {"sprite exists flag -1", [](gm8::Project& d) { d.sprites.entries[0].exists = -1; },
         block(P::BadExistsFlag, 0, "", throughSounds, -1)},
        // Versions of records and images.
        {"game settings of version 5", [](gm8::Project& d) { d.settingsVersion = 5; },
         block(P::UnsupportedVersion, -1, "", {}, 5)},
        {"sound record of version 123", [](gm8::Project& d) { d.sounds.entries[0].version = 123; },
         block(P::UnsupportedVersion, 0, "", SettingsFiles, 123)},
        {"sprite record of version 999", [](gm8::Project& d) { d.sprites.entries[0].version = 999; },
         block(P::UnsupportedVersion, 0, "", throughSounds, 999)},
        {"sub-image of version 5: nothing of the sprite written",
         [](gm8::Project& d) { d.sprites.entries[0].subImages[1].version = 5; },
         block(P::UnsupportedVersion, 0, "sprite_hero(1)[0].png", throughSounds, 5)},
        {"background record of version 800 (its version is 710)",
         [](gm8::Project& d) { d.backgrounds.entries[0].version = 800; },
         block(P::UnsupportedVersion, 0, "", throughSprites, 800)},
        {"background image of version 710 (its version is 800)",
         [](gm8::Project& d) { d.backgrounds.entries[0].image.version = 710; },
         block(P::UnsupportedVersion, 0, "background_sky[0].png", throughSprites, 710)},
        // Versions of sections.
        {"triggers section of version 999", [](gm8::Project& d) { d.triggers.version = 999; },
         section(unsupportedSection("triggers", 999), true, SettingsFiles)},
        {"constants section of version 123", [](gm8::Project& d) { d.constants.version = 123; },
         section(unsupportedSection("constants", 123), true, SettingsFiles)},
        {"sounds section of version 5", [](gm8::Project& d) { d.sounds.version = 5; },
         section(unsupportedSection("sounds", 5), true, SettingsFiles)},
        {"sprites section of version 810", [](gm8::Project& d) { d.sprites.version = 810; },
         section(unsupportedSection("sprites", 810), true, throughSounds)},
        {"backgrounds section of version 710", [](gm8::Project& d) { d.backgrounds.version = 710; },
         section(unsupportedSection("backgrounds", 710), true, throughSprites)},
        // Negative counts are damage of their own section.
        {"trigger count -1", [](gm8::Project& d) { d.triggers.count = -1; },
         section(negativeCount("triggers", -1), false, SettingsFiles)},
        {"constant count -2^31", [](gm8::Project& d) { d.constants.count = INT_MIN; },
         section(negativeCount("constants", INT_MIN), false, SettingsFiles)},
        {"sound count -1", [](gm8::Project& d) { d.sounds.count = -1; },
         section(negativeCount("sounds", -1), false, SettingsFiles)},
        {"sound count -2^31", [](gm8::Project& d) { d.sounds.count = INT_MIN; },
         section(negativeCount("sounds", INT_MIN), false, SettingsFiles)},
        {"sprite count -2", [](gm8::Project& d) { d.sprites.count = -2; },
         section(negativeCount("sprites", -2), false, throughSounds)},
        {"background count -1", [](gm8::Project& d) { d.backgrounds.count = -1; },
         section(negativeCount("backgrounds", -1), false, throughSprites)},
        {"sub-image count -1", [](gm8::Project& d) { d.sprites.entries[0].subImageCount = -1; },
         block(P::NegativeCount, 0, "", throughSounds, -1)},
        // One side 0: no length follows, whatever the sign of the other.
        {"sub-image of 0 x -5",
         [](gm8::Project& d) { d.sprites.entries[0].subImages[1] = gm8::Image{800, 0, -5, {}, {}, {}}; },
         complete(join({SettingsFiles, SoundFiles, BackgroundFiles, {"sprite_hero(0)[0].png"}}))},
        {"background of -3 x 0",
         [](gm8::Project& d) { d.backgrounds.entries[0].image = gm8::Image{800, -3, 0, {}, {}, {}}; },
         complete(join({SettingsFiles, SoundFiles, SpriteFiles}))},
        // A list that costs more than its record: only the sub-images with pixels count.
        {"200,000 sub-images of 0 x 0 before one with pixels",
         [](gm8::Project& d) {
             std::vector<gm8::Image>& images = d.sprites.entries[0].subImages;
             images.assign(200000, gm8::Image{});
             images.push_back(gm8::bgraImage(2, 2, 4));
         },
         complete(join({SettingsFiles, SoundFiles, BackgroundFiles, {"sprite_hero(200000)[0].png"}}))},
        {"the base project", [](gm8::Project&) {}, complete(all)},
    };
}

}  // namespace

TEST(Gm8Limits, CraftedCasesInEveryMode) {
    TempFolder dir;
    for (const LimitCase& c : limitCases()) {
        SCOPED_TRACE(c.label);
        gm8::Project d = base();
        c.change(d);
        const Bytes bytes = gm8::buildProject(d);
        const Ending extracted = walk(dir, bytes, true, 1);
        EXPECT_EQ(extracted.complete, c.expected.complete);
        EXPECT_EQ(extracted.stoppedAtBlock, c.expected.stoppedAtBlock);
        EXPECT_EQ(extracted.problem, c.expected.problem);
        EXPECT_EQ(extracted.fileName, c.expected.fileName);
        if (c.expected.stoppedAtBlock) {
            EXPECT_EQ(extracted.index, c.expected.index);
        }
        EXPECT_EQ(extracted.value, c.expected.value);
        EXPECT_EQ(extracted.damage, c.expected.damage);
        EXPECT_EQ(extracted.unsupported, c.expected.unsupported);
        EXPECT_EQ(extracted.files, c.expected.files);
        // Listing encodes nothing and workers prepare blocks elsewhere: the same ending.
        EXPECT_EQ(walk(dir, bytes, false, 1), extracted) << "listing";
        EXPECT_EQ(walk(dir, bytes, true, 3), extracted) << "three workers";
    }
}

// The nested stream is inflated no further than the BMP's header states:
// what comes out beyond it is never handed on, however much the stream holds.
TEST(Gm8Limits, NestedBitmapStopsAtItsStatedSize) {
    Bytes inner = bmp(4);
    const std::size_t stated = inner.size();
    inner.resize(stated + (8u << 20), 0);
    const Bytes stream = fixture::zlibCompress(inner, 9);
    Bytes record;
    fixture::appendLe32(record, static_cast<std::uint32_t>(stream.size()));
    record.insert(record.end(), stream.begin(), stream.end());
    const Bytes outer = fixture::zlibCompress(record, 9);

    RecordStream recordStream;
    recordStream.start(outer);
    const std::uint32_t length = recordStream.readLength();
    std::uint64_t handedOn = 0;
    std::uint64_t size = 0;
    const BlockProblem problem = recordStream.readNestedBitmap(
        length,
        [&](std::span<const std::uint8_t> piece) {
            handedOn += piece.size();
            return true;
        },
        size);
    EXPECT_EQ(problem, BlockProblem::BitmapSizeMismatch);
    EXPECT_FALSE(recordStream.failed());
    EXPECT_LE(handedOn, stated);
    EXPECT_EQ(size, 0u);
}

// Declared lengths cost nothing until their bytes are there: a name of
// 2^31 - 1 bytes in a record of a few bytes fails as cut short.
TEST(Gm8Limits, DeclaredLengthsCostOnlyWhatIsThere) {
    Bytes record;
    fixture::appendLe32(record, INT_MAX);
    record.insert(record.end(), {'a', 'b', 'c'});
    const Bytes stream = fixture::zlibCompress(record);
    RecordStream recordStream;
    recordStream.start(stream);
    EXPECT_EQ(recordStream.readString(), "");
    EXPECT_EQ(recordStream.problem(), BlockProblem::RecordCutShort);

    std::vector<std::uint8_t> into(64);
    recordStream.start(stream);
    recordStream.readInt32();
    EXPECT_FALSE(recordStream.readInto(into));
    EXPECT_EQ(recordStream.problem(), BlockProblem::RecordCutShort);
}

// A record read twice is read the second time from the copy of the first
// when it fits the limit, and inflated again otherwise: the same fields.
TEST(Gm8Limits, SecondReadingFromTheCopyOrInflatedAgain) {
    Bytes record;
    for (std::int32_t value = 0; value < 40000; ++value) fixture::appendLe32(record, static_cast<std::uint32_t>(value * 7));
    const Bytes stream = fixture::zlibCompress(record);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1000}, record.size(), std::size_t{1} << 20}) {
        SCOPED_TRACE("kept up to " + std::to_string(limit));
        RecordStream recordStream;
        recordStream.start(stream, limit);
        std::vector<std::uint8_t> first(record.size());
        ASSERT_TRUE(recordStream.readInto(first));
        EXPECT_EQ(recordStream.finish(), BlockProblem::None);
        const bool replayed = recordStream.replay();
        EXPECT_EQ(replayed, limit >= record.size());
        if (!replayed) recordStream.start(stream);
        EXPECT_EQ(recordStream.readInt32(), 0);
        recordStream.skip(4 * 39998);
        EXPECT_EQ(recordStream.readInt32(), 39999 * 7);
        EXPECT_EQ(recordStream.finish(), BlockProblem::None);
        EXPECT_EQ(recordStream.readInt32(), 0);
        EXPECT_EQ(recordStream.problem(), BlockProblem::RecordCutShort);
    }
}

// A record is inflated whole into a buffer of 16 MiB when it fits there, and
// read as its stream inflates when it does not: a sprite of 20 MiB of pixels
// (whose second reading then inflates it again) and one of 4 MiB give the
// same files, extracting and listing, with and without workers.
TEST(Gm8Limits, RecordsLargerThanTheWholeRecordBufferAreReadAsTheyInflate) {
    TempFolder dir;
    for (const int frames : {1, 5}) {
        SCOPED_TRACE(std::to_string(frames) + " sub-images of 1024 x 1024");
        gm8::Project d = base();
        d.sprites.entries[0].subImages.clear();
        std::set<std::string> files = join({SettingsFiles, SoundFiles, BackgroundFiles});
        for (int i = 0; i < frames; ++i) {
            d.sprites.entries[0].subImages.push_back(gm8::bgraImage(1024, 1024, static_cast<std::uint8_t>(i + 1)));
            files.insert("sprite_hero(" + std::to_string(i) + ")[0].png");
        }
        const Bytes bytes = gm8::buildProject(d);
        const Ending extracted = walk(dir, bytes, true, 1);
        EXPECT_TRUE(extracted.complete);
        EXPECT_EQ(extracted.files, files);
        const auto written = fixture::readFiles(dir.path / "out");
        for (int i = 0; i < frames; ++i) {
            const auto png = decodePng(written.at("sprite_hero(" + std::to_string(i) + ")[0].png"));
            ASSERT_TRUE(png.has_value());
            EXPECT_EQ(png->rgba, bgraToRgba(d.sprites.entries[0].subImages[i].bgra)) << "sub-image " << i;
        }
        EXPECT_EQ(walk(dir, bytes, true, 3), extracted) << "three workers";
        EXPECT_EQ(fixture::readFiles(dir.path / "out"), written) << "three workers";
        EXPECT_EQ(walk(dir, bytes, false, 1), extracted) << "listing";
    }
}
