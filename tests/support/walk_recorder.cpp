/*
 * Records what a resource walk tells its listener, and runs walks for tests. WalkRecorder appends
 * each event and each block report to one WalkRecord, and stamps each block and the damage text
 * with how many events had come before it. The WalkRecord printer uses those stamps to put blocks,
 * damage and events back in the order they were heard. walkBytes writes the bytes to a file,
 * prepares the output folder and calls walkFile. walkFile opens the file, walks it only when it
 * opened, then copies the reader's and output folder's state into a WalkOutcome.
 */
#include "walk_recorder.h"

#include <system_error>

namespace tarnwick::fixture {

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& os, const HeardEvent& e) {
    switch (e.kind) {
    case EventFinished: os << "Finished(" << e.argument << ", " << e.count << ")"; break;
    case EventSection: os << "Section(" << e.argument << ")"; break;
    case EventBlockDone: os << "BlockDone(" << e.argument << ")"; break;
    case EventItem: os << "Item(\"" << e.text << "\")"; break;
    // Kinds outside the four known ones print their raw number, so an unexpected event still reads
    // plainly when a comparison fails.
    default: os << "Unknown(" << e.kind << ", " << e.argument << ")"; break;
    }
    // Finished already shows its count inside the parentheses, so only the other kinds add it, and
    // only when it is not zero.
    if (e.kind != EventFinished && e.count != 0) os << " count " << e.count;
    return os;
}

// Each helper builds the event exactly as onEvent stores it (empty text for non-items, argument 0
// for items), so == matches recorded events.
HeardEvent section(SectionId id) { return {EventSection, id, "", 0}; }
HeardEvent done(BlockResult result) { return {EventBlockDone, result, "", 0}; }
HeardEvent item(const std::string& label) { return {EventItem, 0, label, 0}; }
HeardEvent finished(std::int32_t filesWritten) { return {EventFinished, FinishedComplete, "", filesWritten}; }
HeardEvent corrupt() { return {EventFinished, FinishedCorrupt, "", 0}; }

// A missing transparency prints as -1.
std::ostream& operator<<(std::ostream& os, const HeardBlock& b) {
    return os << "{kind " << static_cast<int>(b.kind) << ", index " << b.index << ", sub-image " << b.subImage
              << ", \"" << b.name << "\", \"" << b.fileName << "\", result " << b.result << ", problem "
              << static_cast<int>(b.problem) << ", stored " << b.storedSize << ", content " << b.contentSize
              << ", error " << b.systemError << ", " << b.imageWidth << " x " << b.imageHeight << ", transparency "
              << (b.transparency ? static_cast<int>(*b.transparency) : -1) << ", after " << b.eventsBefore
              << " events}";
}

std::ostream& operator<<(std::ostream& os, const WalkRecord& r) {
    os << "\n";
    std::size_t block = 0;
    // The loop runs one past the last event so that blocks and damage heard after the final event
    // still print. Example: with events [A, B] and a block stamped 2, the block prints after B, at
    // i equal to 2.
    for (std::size_t i = 0; i <= r.events.size(); ++i) {
        // Blocks are stored in arrival order, so their stamps never decrease, and one cursor
        // moving forward places each block once.
        for (; block < r.blocks.size() && r.blocks[block].eventsBefore == i; ++block) {
            os << "  " << r.blocks[block] << "\n";
        }
        // Damage prints before the event at its stamp, because the stamp counts only the events
        // heard before it.
        if (!r.damage.empty() && r.damageAfter == i) os << "  damage \"" << r.damage << "\"\n";
        if (i < r.events.size()) os << "  " << r.events[i] << "\n";
    }
    return os;
}

bool WalkRecorder::onEvent(std::int32_t kind, std::intptr_t argument, std::int32_t count) {
    if (kind == EventItem) {
        // An item's argument points to text that lives only for this call, so the text is copied
        // now and the argument is kept as 0.
        record.events.push_back({kind, 0, reinterpret_cast<const char*>(argument), count});
    } else {
        record.events.push_back({kind, argument, "", count});
    }
    // Only EventBlockDone counts toward stopAtBlock; every other event is answered by refuseOthers
    // alone.
    if (kind != EventBlockDone) return !answers.refuseOthers;
    ++blocksAsked;
    // The count is raised before the comparison, so stopAtBlock 1 refuses the first block, and the
    // default 0 is never matched.
    if (blocksAsked == answers.stopAtBlock) return false;
    return !(answers.stopOnCorrupt && argument == BlockCorrupt);
}

void WalkRecorder::onResourceBlock(const ResourceBlock& b) {
    record.blocks.push_back({b.kind, b.index, b.subImage, std::string(b.name), std::string(b.fileName), b.result,
                             b.report.problem, b.report.storedSize, b.report.contentSize, b.report.systemError,
                             b.report.imageWidth, b.report.imageHeight, b.transparency, record.events.size()});
}

// A later damage text replaces an earlier one, along with its stamp.
void WalkRecorder::onDamage(std::string_view damage) {
    record.damage = damage;
    record.damageAfter = record.events.size();
}

WalkOutcome walkFile(const std::string& path, const std::string& outputFolder, const WalkRun& run) {
    ProjectReader reader;
    OutputFolder output = run.writeFiles ? OutputFolder(outputFolder) : OutputFolder::dryRun();
    WalkOutcome outcome;
    GameData game;
    outcome.opened = openProjectOrGame(reader, path, game);
    outcome.gameVariant = gameVariantName(game.variant);
    // The game fields are copied even when opening fails, so a refused or damaged game still says
    // why.
    outcome.refusal = game.refusal;
    outcome.openDamage = game.damage;
    outcome.iconDamage = game.iconDamage;
    if (outcome.opened == OpenOk) {
        WalkRecorder recorder(run.answers);
        WalkOptions options = run.walk;
        if (game.isGame()) options.game = &game;
        // Without withListener the recorder is made but never handed over, so the record moved out
        // stays empty.
        ExtractResources(reader, output, run.withListener ? &recorder : nullptr, options);
        outcome.heard = std::move(recorder.record);
    }
    // These are read whether or not the file opened.
    outcome.filesWritten = output.filesWritten();
    outcome.position = reader.position();
    outcome.readerFailed = reader.failed();
    return outcome;
}

WalkOutcome walkBytes(const fs::path& folder, const Bytes& bytes, const WalkRun& run) {
    const fs::path project = folder / "project";
    // The missing folder is neither made nor read back, so files stays empty for that run.
    const fs::path out = folder / (run.outputFolderMissing ? "missing" : "out");
    WalkOutcome outcome;
    if (!writeFile(project.string(), bytes)) return outcome;  // opened stays OpenCannotRead
    std::error_code ignored;
    // Emptying the out folder first keeps files from an earlier walk in the same folder out of
    // files.
    fs::remove_all(out, ignored);
    if (!run.outputFolderMissing) fs::create_directories(out);
    outcome = walkFile(project.string(), out.string(), run);
    if (!run.outputFolderMissing) outcome.files = readFiles(out);
    return outcome;
}

}  // namespace tarnwick::fixture
