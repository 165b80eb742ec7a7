/*
 * Runs one project or compiled game through a single walk. runProject opens the file and returns
 * early with an outcome when it cannot be read, is refused, or is corrupt. When extracting, it
 * creates the shared and own output folders, then lets ExtractResources walk the resources while a
 * ToolListener fills the ProjectRun's file records and counters and prints each problem as it
 * happens. The outcome is decided after the walk from the listener's state and those counters.
 * jobsFor and defaultJobs choose the worker threads from file size, version, cores and load, and
 * problemText gives the wording used for a file's problem.
 */
#include "cli/project_run.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/output_folder.h"
#include "game/game_file.h"
#include "platform/process.h"

namespace tarnwick::cli {

namespace {

// Follows one walk for the tool: shows progress on every event, records every
// block for the report, and reports a file that cannot be written at once.
// It answers as the window does: a corrupt block ends the walk, a file that
// cannot be written does not.
class ToolListener : public StopOnCorruptListener {
public:
    // Only references are held, so the listener must not outlive the run, reader, game and
    // console; in runProject all of them are locals of the same call.
    ToolListener(ProjectRun& run, const ProjectReader& reader, const GameData& game, Console& console)
        : run(run), reader(reader), game(game), console(console) {}

    void onDamage(std::string_view damage) override { run.damage = damage; }
    // The flag lets runProject report Unsupported instead of Corrupt when the walk finished after
    // this call.
    void onUnsupported(std::string_view what) override {
        run.damage = what;
        run.damageIsUnsupported = true;
    }

    void onResourceBlock(const ResourceBlock& block) override {
        // Blocks whose data read correctly but could not be written keep their content size, while
        // damaged blocks record 0 as the written size.
        const bool intact = block.result == BlockOk || block.report.problem == BlockProblem::CannotCreate ||
                            block.report.problem == BlockProblem::CannotWrite;
        FileRecord file{block.kind,
                        block.index,
                        block.subImage,
                        std::string(block.name),
                        std::string(block.fileName),
                        block.report.storedSize,
                        intact ? block.report.contentSize : 0,
                        block.result,
                        block.report.problem,
                        block.report.systemError,
                        block.report.imageWidth,
                        block.report.imageHeight,
                        block.report.fieldValue,
                        {}};
        // Icon damage is checked first, then a failed write, then an image kept as stored, so each
        // block raises at most one counter.
        if (block.report.problem == BlockProblem::IconDamaged) {
            file.damage = game.iconDamage;
            ++run.filesDamaged;
            console.error(run.project + ": " + printable(file.fileName) + " not written: " + problemText(file));
        } else if (block.result == BlockCannotWrite) {
            ++run.filesFailed;
            console.error(run.project + ": could not write " + printable(file.fileName) + ": " + problemText(file));
        } else if (block.report.problem == BlockProblem::StoredNotConvertible) {
            ++run.filesStored;
            console.error(run.project + ": " + printable(file.fileName) + ": " + problemText(file));
        }
        run.files.push_back(std::move(file));
    }

private:
    // Every event redraws the progress as the reader's position within the file length;
    // Console.progress limits the actual redraws.
    void heard(std::int32_t, std::intptr_t, std::int32_t) override {
        console.progress(run.project, reader.position(), reader.fileLength);
    }

    ProjectRun& run;
    const ProjectReader& reader;
    const GameData& game;
    Console& console;
};

}  // namespace

ProjectRun runProject(const std::string& project, const std::string& outputFolder, const std::string& sharedFolder,
                      const RunOptions& options, Console& console) {
    const Mode mode = options.mode;
    ProjectRun run;
    run.project = project;

    ProjectReader reader;
    GameData game;
    const OpenResult opened = openProjectOrGame(reader, project, game);
    // The variant is recorded before the switch, so refused and unreadable files report it too.
    run.gameVariant = gameVariantName(game.variant);
    switch (opened) {
    case OpenOk: break;
    case OpenBadVersion:
        run.version = reader.version;
        // A refusal text means the file was a program but no readable game; without one, the
        // project's version is simply not handled.
        run.outcome = game.refusal.empty() ? Outcome::BadVersion : Outcome::NotAGame;
        run.refusal = game.refusal;
        return run;
    case OpenCannotRead:
        run.outcome = Outcome::CannotRead;
        run.systemError = reader.openError;
        return run;
    case OpenCorrupt:
        run.version = reader.version;
        run.outcome = Outcome::Corrupt;
        run.damage = game.damage;
        return run;
    }
    run.version = reader.version;

    if (mode == Mode::Extract) {
        run.outputFolder = outputFolder;
        // The shared folder comes first because the own folder lies inside it and
        // prepareOutputFolder creates only the last component. For example, -d out with a.gmk and
        // b.gmk prepares out, then out/a.
        for (const std::string& folder : {sharedFolder, outputFolder}) {
            if (folder.empty()) continue;
            if (const int error = prepareOutputFolder(folder); error != 0) {
                run.outcome = Outcome::InvalidDirectory;
                run.systemError = error;
                run.failedFolder = folder;
                return run;
            }
        }
    }
    // Listing and testing walk through a dry-run folder, so nothing is written.
    OutputFolder output = mode == Mode::Extract ? OutputFolder(outputFolder) : OutputFolder::dryRun();

    // Names become UTF-8 as the walk reads them; 8.1 stores UTF-8 already.
    text::NameDecoder names(options.codePage, reader.version == Version810);
    run.codePage = options.codePage;

    ToolListener listener(run, reader, game, console);
    // Game data is passed only for compiled games; for projects the walk gets null.
    ExtractResources(reader, output, &listener,
                     {.workers = jobsFor(project, options),
                      .imagesAsPng = options.imagesAsPng,
                      .names = &names,
                      .game = game.isGame() ? &game : nullptr});
    // The progress line is cleared here so the outcome messages printed next start on a clean
    // line.
    console.clearProgress();
    run.namesChanged = names.namesChanged();

    if (listener.complete) {
        run.filesWritten = listener.finishedCount;
        // Precedence: write errors over damaged files over stored images. For example, 1 failed
        // write and 2 stored images give WriteErrors.
        run.outcome = run.filesFailed > 0    ? Outcome::WriteErrors
                      : run.filesDamaged > 0 ? Outcome::PartlyDamaged
                      : run.filesStored > 0  ? Outcome::NotConverted
                                             : Outcome::Complete;
    } else {
        // Finished as corrupt, or ended by the listener at a corrupt block:
        // damage, or a part of a version this tool does not read.
        const bool unsupportedBlock = !run.files.empty() && run.files.back().result == BlockCorrupt &&
                                      run.files.back().problem == BlockProblem::UnsupportedVersion;
        // The run is Unsupported when the last recorded block is corrupt with an unsupported
        // version, or when onUnsupported was called and the walk finished; anything else is
        // Corrupt.
        run.outcome = unsupportedBlock || (run.damageIsUnsupported && listener.finished) ? Outcome::Unsupported
                                                                                       : Outcome::Corrupt;
        // Without a complete walk, the count comes from what the output folder actually wrote.
        run.filesWritten = output.filesWritten();
    }
    return run;
}

// One thread when there are fewer than 2 cores, or when a known load (a negative value skips this
// test) reaches cores + 1; for example, 8 cores with load 9.5 gives 1. Version 8 projects use
// every core only when extracting a project of at least SmallestSharedProject8 bytes. Others need
// SmallestSharedProject bytes in any mode.
unsigned defaultJobs(std::uint64_t projectBytes, std::int32_t version, Mode mode, unsigned cores, double load) {
    if (cores < 2 || (load >= 0 && load >= cores + 1.0)) return 1;
    if (isVersion8(version)) {
        return mode == Mode::Extract && projectBytes >= SmallestSharedProject8 ? cores : 1;
    }
    return projectBytes >= SmallestSharedProject ? cores : 1;
}

unsigned jobsFor(const std::string& project, const RunOptions& options) {
    // An explicit -j applies to every project unchanged.
    if (options.jobs != 0) return options.jobs;
    std::error_code error;
    // A path that is not a regular file, or whose size cannot be read, is treated as size 0.
    const std::uintmax_t size = std::filesystem::is_regular_file(project, error)
                                    ? std::filesystem::file_size(project, error) : 0;
    return defaultJobs(error ? 0 : size, peekVersion(project), options.mode, availableCores(), loadAverage());
}

// Only projects that would get 2 or more threads count. shareHeapsBetweenThreads is called once,
// with 2 if any of them is version 8 or starts as a program, otherwise with 1, and not at all when
// no project uses workers.
void decideLargeBuffers(const std::vector<std::string>& projects, const RunOptions& options) {
    bool workers = false;
    bool records8 = false;
    for (const std::string& project : projects) {
        if (jobsFor(project, options) < 2) continue;
        workers = true;
        // A compiled game holds 8.x records more often than not.
        records8 = records8 || isVersion8(peekVersion(project)) || fileStartsAsProgram(project);
    }
    if (workers) shareHeapsBetweenThreads(records8 ? 2 : 1);
}

// Returns the empty string for None. The values that carry a number show fieldValue, and
// CannotCreate and CannotWrite use the C library's text for systemError.
std::string problemText(const FileRecord& file) {
    switch (file.problem) {
    case BlockProblem::None: return "";
    case BlockProblem::LengthUnreadable: return "the length of its data cannot be read";
    case BlockProblem::LengthZero: return "its data is empty";
    case BlockProblem::LengthPastEnd: return "its data runs past the end of the file";
    case BlockProblem::NotZlibStream: return "its data is not a valid compressed stream";
    case BlockProblem::StreamCutShort: return "its compressed data ends too early";
    case BlockProblem::RecordCutShort: return "its record ends before its fields";
    case BlockProblem::ImageSizeMismatch: return "its pixel data is not width x height x 4 bytes";
    case BlockProblem::RecordTooLong: return "bytes follow its record's last field";
    case BlockProblem::BytesAfterStream: return "bytes follow the end of its compressed data";
    case BlockProblem::NotBitmap: return "its image is not a BMP file";
    case BlockProblem::BitmapSizeMismatch: return "its image is not the size its BMP header states";
    case BlockProblem::NegativeCount:
        return "its sub-image count is negative (" + std::to_string(file.fieldValue) + ")";
    case BlockProblem::BadExistsFlag:
        return "its exists flag is " + std::to_string(file.fieldValue) + ", not 0 or 1";
    case BlockProblem::UnsupportedVersion:
        return "it is of version " + std::to_string(file.fieldValue) + ", which is not supported";
    case BlockProblem::ImageTooLarge: return "the image is too large for a PNG file";
    case BlockProblem::OutOfMemory: return "not enough memory";
    case BlockProblem::IconDamaged:
        return "the icon in the program's resources is damaged" + (file.damage.empty() ? "" : ": " + file.damage);
    case BlockProblem::StoredNotConvertible: return "written as stored: not a convertible BMP";
    case BlockProblem::CannotCreate:
    case BlockProblem::CannotWrite: return std::strerror(file.systemError);
    }
    return "";
}

}  // namespace tarnwick::cli
