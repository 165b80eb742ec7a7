#include "cli/project_run.h"

#include <cstring>

#include "cli/output_folder.h"

namespace tarnwick::cli {

namespace {

// The state of the walk in progress. The sink has no context argument, so
// it reaches the run through this pointer, set only while a walk runs.
struct ActiveWalk {
    ProjectRun& run;
    ProjectReader& reader;
    Console& console;
    bool finished = false;          // EventFinished arrived
    bool stoppedOnCorrupt = false;  // the sink answered false to a corrupt block
};
ActiveWalk* activeWalk = nullptr;

// Goes on after everything but a corrupt block, as the window does: a file
// that cannot be written is reported and the walk moves on.
bool toolSink(std::int32_t kind, std::intptr_t argument, std::int32_t count) {
    ActiveWalk& walk = *activeWalk;
    walk.console.progress(walk.run.project, walk.reader.position(), walk.reader.fileLength);
    switch (kind) {
    case EventFinished:
        walk.finished = true;
        walk.run.filesWritten = argument == FinishedComplete ? count : walk.reader.filesWritten;
        walk.run.outcome = argument == FinishedComplete ? Outcome::Complete : Outcome::Corrupt;
        return true;
    case EventBlockDone:
        if (argument == BlockCorrupt) {
            walk.stoppedOnCorrupt = true;
            return false;
        }
        return true;
    default:
        return true;
    }
}

class BlockRecorder : public ResourceListener {
public:
    explicit BlockRecorder(ActiveWalk& walk) : walk(walk) {}

    void onResourceBlock(const ResourceBlock& block) override {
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
                        block.report.systemError};
        if (block.result == BlockCannotWrite) {
            ++walk.run.filesFailed;
            walk.console.error(walk.run.project + ": could not write " + printable(file.fileName) + ": " +
                               problemText(file));
        }
        walk.run.files.push_back(std::move(file));
    }

private:
    ActiveWalk& walk;
};

}  // namespace

ProjectRun runProject(const std::string& project, const std::string& outputFolder, const std::string& sharedFolder,
                      Mode mode, Console& console) {
    ProjectRun run;
    run.project = project;

    ProjectReader reader;
    switch (reader.open(project)) {
    case OpenOk: break;
    case OpenBadVersion:
        run.version = reader.version;
        run.outcome = Outcome::BadVersion;
        return run;
    case OpenCannotRead:
        run.outcome = Outcome::CannotRead;
        run.systemError = reader.openError;
        return run;
    case OpenCorrupt:
        run.version = reader.version;
        run.outcome = Outcome::Corrupt;
        return run;
    }
    run.version = reader.version;

    if (mode == Mode::Extract) {
        run.outputFolder = outputFolder;
        for (const std::string& folder : {sharedFolder, outputFolder}) {
            if (folder.empty()) continue;
            if (const int error = prepareOutputFolder(folder); error != 0) {
                run.outcome = Outcome::InvalidDirectory;
                run.systemError = error;
                run.failedFolder = folder;
                return run;
            }
        }
        reader.outputFolder = outputFolder;
    } else {
        reader.writeFiles = false;
    }

    ActiveWalk walk{run, reader, console};
    BlockRecorder recorder(walk);
    activeWalk = &walk;
    reader.sink = &toolSink;
    ExtractResources(reader, &recorder);
    reader.sink = nullptr;
    activeWalk = nullptr;
    console.clearProgress();

    if (!walk.finished) {
        // The only way the walk ends without its last event is our sink's stop.
        run.outcome = Outcome::Corrupt;
        run.filesWritten = reader.filesWritten;
    } else if (run.outcome == Outcome::Complete && run.filesFailed > 0) {
        run.outcome = Outcome::WriteErrors;
    }
    return run;
}

std::string problemText(const FileRecord& file) {
    switch (file.problem) {
    case BlockProblem::None: return "";
    case BlockProblem::LengthUnreadable: return "the length of its data cannot be read";
    case BlockProblem::LengthZero: return "its data is empty";
    case BlockProblem::LengthPastEnd: return "its data runs past the end of the file";
    case BlockProblem::NotZlibStream: return "its data is not a valid compressed stream";
    case BlockProblem::StreamCutShort: return "its compressed data ends too early";
    case BlockProblem::OutOfMemory: return "not enough memory";
    case BlockProblem::CannotCreate:
    case BlockProblem::CannotWrite: return std::strerror(file.systemError);
    }
    return "";
}

}  // namespace tarnwick::cli
