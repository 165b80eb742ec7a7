// A walk whose blocks are prepared on worker threads hears and writes exactly
// what the same walk on one thread does: the same events in the same order,
// the same reports, the same files; and a stop ends it at the same block,
// with no file of a later block left behind.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "core_fixtures.h"
#include "gm8_project_writer.h"
#include "output/memory_budget.h"
#include "walk/extract_resources.h"
#include "walk_recorder.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;

namespace {

using fixture::WalkOutcome;

// Walks project with that many workers; it must open.
WalkOutcome walk(const TempFolder& dir, const Bytes& project, unsigned workers, int stopAtBlock, bool stopOnCorrupt,
                 bool unwritable) {
    WalkOutcome outcome = fixture::walkBytes(dir.path, project,
                                             {.answers = {.stopAtBlock = stopAtBlock, .stopOnCorrupt = stopOnCorrupt},
                                              .outputFolderMissing = unwritable,
                                              .walk = {.workers = workers}});
    if (outcome.opened != OpenOk) ADD_FAILURE() << "does not open";
    return outcome;
}

fixture::Image bmpImage(int size, std::uint32_t seed) {
    fixture::Image image;
    image.block.content = fixture::makeBmp(size, size, [seed](int x, int y) { return seed * 7919u + x * 31u + y; });
    return image;
}

// A 6.x project with many blocks; damage(d) spoils some of them.
Bytes oldProject(const std::function<void(fixture::ProjectDescription&)>& damage) {
    fixture::ProjectDescription d;
    d.version = Version600;
    d.settings.loadingBarMode = 2;
    d.settings.frontBar = bmpImage(5, 1);
    d.settings.backBar = bmpImage(6, 2);
    d.settings.icon = fixture::storedBlock(fixture::patternBytes(300, 3));
    for (int s = 0; s < 6; ++s) {
        fixture::Sprite sprite;
        sprite.name = "spr" + std::to_string(s);
        for (int f = 0; f < 5; ++f) sprite.subImages.push_back(bmpImage(8 + f * 7, s * 10 + f));
        d.sprites.push_back(sprite);
    }
    fixture::Background sky;
    sky.name = "sky";
    sky.image = bmpImage(300, 99);  // larger than one inflate chunk
    d.backgrounds = {sky};
    damage(d);
    return fixture::buildProject(d);
}

Bytes gm8Project() {
    namespace gm8 = fixture::gm8;
    gm8::Project p;
    for (int s = 0; s < 5; ++s) {
        gm8::Sprite sprite;
        sprite.name = "spr" + std::to_string(s);
        for (int f = 0; f < 4; ++f) sprite.subImages.push_back(gm8::bgraImage(9 + f * 5, 7 + s, s * 4 + f));
        p.sprites.entries.push_back(sprite);
    }
    gm8::Sound sound;
    sound.data = fixture::patternBytes(900, 5);
    p.sounds.entries = {sound};
    gm8::Background background;
    background.image = gm8::bgraImage(200, 150, 77);
    p.backgrounds.entries = {background};
    p.sprites.entries[2].subImages[1].storedLength = 12;  // damage in the middle: a corrupt block
    return gm8::buildProject(p);
}

struct Case {
    std::string label;
    Bytes project;
    int stopAtBlock = 0;
    bool stopOnCorrupt = true;
    bool unwritable = false;
};

std::vector<Case> cases() {
    const auto none = [](fixture::ProjectDescription&) {};
    const auto spoil = [](std::size_t sprite, std::size_t frame) {
        return [=](fixture::ProjectDescription& d) {
            d.sprites[sprite].subImages[frame].block.data = fixture::patternBytes(40, 9);  // not zlib
        };
    };
    std::vector<Case> all = {
        {"valid", oldProject(none)},
        {"corrupt early", oldProject(spoil(0, 1))},
        {"corrupt late", oldProject(spoil(5, 3))},
        {"corrupt, listener goes on", oldProject(spoil(2, 2)), 0, false},
        {"listener stops at block 7", oldProject(none), 7},
        {"unwritable files", oldProject(none), 0, true, true},
        {"8.x with a damaged image", gm8Project()},
        {"8.x, listener goes on", gm8Project(), 0, false},
        {"8.x listener stops at block 4", gm8Project(), 4},
    };
    // Sounds whose names and file types make one file name twice
    // ("sound_p0[1][2].wav" from "p0" + "[2].wav" at 1 and from "p0[1]" +
    // ".wav" at 2): the later one must be the file left, as on one thread,
    // whole.
    fixture::ProjectDescription twice;
    twice.version = Version600;
    twice.sounds.resize(1);
    twice.sounds[0].name = "first";
    twice.sounds[0].data.content = fixture::patternBytes(100, 1);
    for (int pair = 0; pair < 4; ++pair) {
        const int index = static_cast<int>(twice.sounds.size());
        const std::string name = "p" + std::to_string(pair);
        fixture::Sound early;
        early.name = name;
        early.suffix = "[" + std::to_string(index + 1) + "].wav";
        early.data.content = fixture::patternBytes(300000, 2 * pair);  // its writing lasts
        fixture::Sound late;
        late.name = name + "[" + std::to_string(index) + "]";
        late.data.content = fixture::patternBytes(10, 2 * pair + 1);
        twice.sounds.push_back(early);
        twice.sounds.push_back(late);
        for (int small = 0; small < 30; ++small) {  // to keep the other workers looking for work
            fixture::Sound filler;
            filler.name = std::string("f").append(std::to_string(small));  // GCC 12 warns falsely on "f" + ...
            filler.data.content = fixture::patternBytes(10, small);
            twice.sounds.push_back(filler);
        }
    }
    all.push_back({"one file name twice", fixture::buildProject(twice)});
    // A length past the end: found while reading, before any worker sees the block.
    fixture::ProjectDescription cut;
    cut.version = Version600;
    fixture::Sprite sprite;
    sprite.name = "cut";
    sprite.subImages = {bmpImage(8, 1), bmpImage(8, 2)};
    sprite.subImages[1].block.length = 1 << 30;
    cut.sprites = {sprite};
    all.push_back({"length past the end", fixture::buildProject(cut)});
    return all;
}

TEST(ParallelWalk, HearsAndWritesWhatTheSerialWalkDoes) {
    TempFolder dir;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.label);
        const WalkOutcome serial = walk(dir, c.project, 1, c.stopAtBlock, c.stopOnCorrupt, c.unwritable);
        ASSERT_FALSE(serial.heard.events.empty());
        for (const unsigned workers : {2u, 8u}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            const WalkOutcome parallel = walk(dir, c.project, workers, c.stopAtBlock, c.stopOnCorrupt, c.unwritable);
            EXPECT_EQ(parallel.heard, serial.heard);
            EXPECT_EQ(parallel.files, serial.files);
            EXPECT_EQ(parallel.filesWritten, serial.filesWritten);
        }
    }
}

// With many workers and a corrupt block early in a large project, nothing
// of the blocks after it is written, although workers prepared them.
TEST(ParallelWalk, StopOnAnEarlyCorruptBlockLeavesNoLaterFile) {
    TempFolder dir;
    fixture::ProjectDescription d;
    d.version = Version701;
    d.settings.icon = fixture::storedBlock({1, 2, 3});
    fixture::Sprite sprite;
    sprite.name = "many";
    for (int f = 0; f < 400; ++f) sprite.subImages.push_back(bmpImage(16, f));
    sprite.subImages[3].block.data = fixture::patternBytes(30, 4);  // not zlib
    d.sprites = {sprite};
    const WalkOutcome outcome = walk(dir, fixture::buildProject(d), 8, 0, true, false);
    std::set<std::string> names;
    for (const auto& [name, bytes] : outcome.files) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"various_gameicon.ico", "sprite_many(0)[0].bmp", "sprite_many(1)[0].bmp",
                                            "sprite_many(2)[0].bmp"}));
    // The walk ended at the corrupt block's question: nothing was heard after it.
    ASSERT_GE(outcome.heard.events.size(), 2u);
    EXPECT_EQ(outcome.heard.events.back(), fixture::done(BlockCorrupt));
    ASSERT_FALSE(outcome.heard.blocks.empty());
    EXPECT_LT(outcome.heard.blocks.back().eventsBefore, outcome.heard.events.size());
}

// Where the walk's files go in the next test: in memory, the file made last
// under a name being the one left, as a file system leaves it. The first
// file made under heldName is held at its finish until the file releaseName
// is made (or, should that never come, a long while), so that a file of the
// same name that a worker wrote ahead would finish before it.
class HoldingPlace final : public FilePlace {
public:
    HoldingPlace(std::string heldName, std::string releaseName)
        : heldName(std::move(heldName)), releaseName(std::move(releaseName)) {}

    class File final : public FilePlace::File {
    public:
        File(HoldingPlace& place, std::string name, bool held) : place(place), name(std::move(name)), held(held) {}
        int write(std::span<const std::uint8_t> bytes) override {
            content.insert(content.end(), bytes.begin(), bytes.end());
            return 0;
        }
        int finish() override {
            std::unique_lock lock(place.mutex);
            if (held && !place.changed.wait_for(lock, std::chrono::seconds(60), [&] { return place.released; })) {
                place.timedOut = true;
            }
            place.files[name] = content;
            return 0;
        }
        void discard() override {}

    private:
        HoldingPlace& place;
        const std::string name;
        const bool held;
        Bytes content;
    };

    std::unique_ptr<FilePlace::File> create(std::string_view name, int&) override {
        const std::lock_guard lock(mutex);
        const bool hold = name == heldName && !holding;
        holding = holding || hold;
        if (name == releaseName) {
            released = true;
            changed.notify_all();
        }
        return std::make_unique<File>(*this, std::string(name), hold);
    }

    std::map<std::string, Bytes> files;
    bool timedOut = false;

private:
    const std::string heldName;
    const std::string releaseName;
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
};

// A block whose file name a file system could take for that of an earlier
// block still in flight is written after it, in the walk's order, so that
// the later file is the one left, as with one thread. Sounds 0 ("a" +
// "[1].wav") and 1 ("a[0]" + ".wav") both make sound_a[0][1].wav; the
// earlier is held until sound 2's file, after both, is made: a worker that
// wrote sound 1 ahead would have finished it first.
TEST(ParallelWalk, TheLaterOfTwoFilesOfOneNameIsTheOneLeft) {
    TempFolder dir;
    fixture::ProjectDescription d;
    d.version = Version600;
    d.settings.icon = fixture::storedBlock(fixture::patternBytes(30, 1));
    const Bytes earlier = fixture::patternBytes(5000, 2);
    const Bytes later = fixture::patternBytes(700, 3);
    d.sounds.resize(3);
    d.sounds[0].name = "a";
    d.sounds[0].suffix = "[1].wav";
    d.sounds[0].data.content = earlier;
    d.sounds[1].name = "a[0]";
    d.sounds[1].data.content = later;
    d.sounds[2].name = "b";
    d.sounds[2].data.content = fixture::patternBytes(40, 4);
    const std::string path = dir.file("twice.gm6");
    ASSERT_TRUE(fixture::writeFile(path, fixture::buildProject(d)));

    ProjectReader reader;
    ASSERT_EQ(reader.open(path), OpenOk);
    HoldingPlace place("sound_a[0][1].wav", "sound_b[2].wav");
    OutputFolder output(place);
    fixture::WalkRecorder recorder;
    ExtractResources(reader, output, &recorder, {.workers = 2});
    EXPECT_FALSE(place.timedOut);
    ASSERT_EQ(place.files.count("sound_a[0][1].wav"), 1u);
    EXPECT_TRUE(place.files.at("sound_a[0][1].wav") == later);
    EXPECT_EQ(output.filesWritten(), 4);
}

// The budget holds back every block but the oldest one in preparation.
TEST(MemoryBudget, OnlyTheOldestBlockGoesPastTheLimit) {
    MemoryBudget budget(100);
    budget.take(0, 80);
    budget.take(0, 500);  // the oldest: never waits
    EXPECT_EQ(budget.inUse(), 580u);
    std::atomic<bool> taken{false};
    std::thread younger([&] {
        budget.take(1, 30);
        taken = true;
    });
    // Over the limit and not the oldest: it waits. A take that does not wait
    // returns instead, and is seen to.
    while (budget.takesThatWaited() == 0 && !taken) std::this_thread::yield();
    EXPECT_EQ(budget.takesThatWaited(), 1u);
    EXPECT_FALSE(taken);
    budget.give(580);
    younger.join();  // ... until the memory is given back
    EXPECT_TRUE(taken);
    EXPECT_EQ(budget.inUse(), 30u);
}

}  // namespace
