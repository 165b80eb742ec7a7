// Hearing a resource walk in tests: a listener that records every event,
// block report and damage text and answers as a test tells it, and the runs
// that write a project, open it, walk it and collect what came out. Plain
// C++ without a test framework, so that GoogleTest and doctest tests can use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "project_writer.h"
#include "reader/project_reader.h"
#include "walk/extract_resources.h"

namespace tarnwick::fixture {

// One event as the listener heard it; an item's text is copied (it lives only for the call).
struct HeardEvent {
    std::int32_t kind;
    std::intptr_t argument;  // 0 for items
    std::string text;        // items only
    std::int32_t count;
    bool operator==(const HeardEvent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const HeardEvent& event);

// The events a walk sends, to write what a walk must give.
HeardEvent section(SectionId id);
HeardEvent done(BlockResult result = BlockOk);
HeardEvent item(const std::string& label);
HeardEvent finished(std::int32_t filesWritten);  // complete
HeardEvent corrupt();                            // the end of a walk over a damaged project

// One block report, with the whole BlockReport and where it came among the events.
struct HeardBlock {
    ResourceKind kind;
    std::int32_t index;
    std::int32_t subImage;
    std::string name;
    std::string fileName;
    BlockResult result;
    BlockProblem problem;
    std::uint32_t storedSize;
    std::uint64_t contentSize;
    int systemError;
    std::int32_t imageWidth;
    std::int32_t imageHeight;
    std::optional<BmpTransparency> transparency;  // a BMP image's, from its resource's flags
    std::size_t eventsBefore;  // how many events the listener had heard when the report came
    bool operator==(const HeardBlock&) const = default;
};
std::ostream& operator<<(std::ostream& os, const HeardBlock& block);

// Everything a listener heard of one walk, in order.
struct WalkRecord {
    std::vector<HeardEvent> events;
    std::vector<HeardBlock> blocks;
    std::string damage;          // the damage text, empty when none came
    std::size_t damageAfter = 0; // events heard before it
    bool operator==(const WalkRecord&) const = default;
};
std::ostream& operator<<(std::ostream& os, const WalkRecord& record);

// How the recorder answers EventBlockDone and the other events. By default
// as the window does: it goes on after every block but a corrupt one.
struct Answers {
    int stopAtBlock = 0;        // false to this EventBlockDone (1-based); 0: never
    bool stopOnCorrupt = true;  // false to EventBlockDone(BlockCorrupt)
    bool refuseOthers = false;  // false to every event but EventBlockDone (the walk must ignore it)
};

// Hears a walk: records it into record and answers as told.
class WalkRecorder : public ResourceListener {
public:
    explicit WalkRecorder(const Answers& answers = {}) : answers(answers) {}

    bool onEvent(std::int32_t kind, std::intptr_t argument, std::int32_t count) override;
    void onResourceBlock(const ResourceBlock& block) override;
    void onDamage(std::string_view damage) override;
    // Unless told to stop at a given block: then a walk with workers writes
    // files ahead of what the recorder has heard.
    bool stopsOnlyAtCorruptBlocks() const override { return answers.stopAtBlock == 0; }

    WalkRecord record;

private:
    Answers answers;
    int blocksAsked = 0;
};

// How a test walks a project.
struct WalkRun {
    Answers answers = {};
    bool withListener = true;          // false: no listener at all (and no sink)
    bool writeFiles = true;            // false: list or test, create nothing
    bool outputFolderMissing = false;  // walkBytes: an output folder that does not exist
    WalkOptions walk = {};             // workers, images as PNG
};

// What a walk gave.
struct WalkOutcome {
    OpenResult opened = OpenCannotRead;
    WalkRecord heard;  // empty when the project did not open or no listener was given
    std::map<std::string, Bytes> files;  // walkBytes: the output folder's files by name
    std::int32_t filesWritten = 0;       // the output folder's, after the walk
    std::uint32_t position = 0;          // the reader's read position after the walk
    bool readerFailed = false;           // the reader's failed flag after the walk
    std::string gameVariant;             // a compiled game: how its data was found; else empty
    std::string refusal;                 // a file refused as no game this reader knows: what it is
    std::string openDamage;              // a game whose data is damaged: what the damage is
    std::string iconDamage;              // a game whose icon resources are damaged: what the damage is
};

// Opens the project (or compiled game) at path and, when it opens, walks it into outputFolder as
// run says. Whatever is in outputFolder stays there.
WalkOutcome walkFile(const std::string& path, const std::string& outputFolder, const WalkRun& run = {});

// Writes bytes as folder/project and walks it into folder/out, made empty
// first (or into folder/missing, which does not exist, when the run says so);
// the outcome holds the files the walk left in folder/out.
WalkOutcome walkBytes(const std::filesystem::path& folder, const Bytes& bytes, const WalkRun& run = {});

}  // namespace tarnwick::fixture
