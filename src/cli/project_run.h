// One project through the core: open it, walk it with the tool's listener,
// and keep what happened to every block for the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/console.h"
#include "reader/project_reader.h"
#include "text/code_page.h"
#include "walk/extract_resources.h"

namespace tarnwick::cli {

enum class Mode {
    Extract,  // write every file into the output folder
    List,     // inflate and list every file an extraction would write; write nothing
    Test,     // inflate everything and report; write nothing
};

enum class Outcome {
    Complete,          // every resource handled and every file written (or, without writing, intact)
    WriteErrors,       // the walk went through, but some files could not be written
    NotConverted,      // the walk went through, every file written, but with --png some
                       // images were not convertible BMPs and were written as stored
    PartlyDamaged,     // the walk went through, but a damaged part that does not end it (a
                       // compiled game's icon) was not written
    Corrupt,           // damaged: at opening, an entry, or a block that stopped the walk
    BadVersion,        // a project of a version this tool does not read
    NotAGame,          // a program (or GameMaker: Studio data) that is no game this tool
                       // reads: refusal says what it is
    Unsupported,       // an 8.x project with a part (a section, a record, an image) of a
                       // version this tool does not read; the walk ended there
    CannotRead,        // the project file could not be opened (systemError says why)
    InvalidDirectory,  // the output folder could not be made (systemError says why)
};

// One block the walk handed to the reader.
struct FileRecord {
    ResourceKind kind;
    std::int32_t index;
    std::int32_t subImage;
    std::string name;
    std::string fileName;
    std::uint32_t storedSize;
    std::uint64_t size;  // bytes of the file (inflated), when the block was intact
    BlockResult result;
    BlockProblem problem;
    int systemError;
    std::int32_t width;   // an 8.x image's size in pixels; 0 for every other file
    std::int32_t height;
    std::int32_t fieldValue;  // the value at fault (a version, a flag, a count), for its problem
    std::string damage;       // for a game's damaged icon: how its resources are damaged
};

struct ProjectRun {
    std::string project;
    std::string outputFolder;  // empty when nothing is written
    std::int32_t version = 0;  // the format version read from the file; 0 when unknown
    Outcome outcome = Outcome::Corrupt;
    int systemError = 0;       // for CannotRead and InvalidDirectory
    std::string failedFolder;  // for InvalidDirectory: the folder that could not be made
    std::int32_t filesWritten = 0;
    std::int32_t filesFailed = 0;  // blocks whose file could not be written
    std::int32_t filesStored = 0;  // images to convert written as stored instead
    std::int32_t filesDamaged = 0; // files of damaged parts not written while the walk went on
    std::string damage;            // why the walk ended as corrupt when no block is to blame
    text::CodePage codePage = 0;   // the code page names were read in, once the project opened
    std::int32_t namesChanged = 0; // names with bytes that code page has no character for ('_')
    bool damageIsUnsupported = false;  // damage names a part of a version not read
    std::string gameVariant;       // a compiled game: how its data was found ("gm80", ...); else empty
    std::string refusal;           // for NotAGame: what the file is
    std::vector<FileRecord> files;
};

// How a project is run: the mode, how many threads prepare its blocks (1:
// all on the calling thread; 0: chosen for each project, jobsFor), whether
// images are written as PNG, and the code page of names before 8.1 (and of
// 8.1 names that are not UTF-8). Names, file names and messages are UTF-8
// whatever the code page.
struct RunOptions {
    Mode mode = Mode::Extract;
    unsigned jobs = 1;
    bool imagesAsPng = false;
    text::CodePage codePage = text::WesternCodePage;
};

// Runs one project. In Extract mode the output folder is made just before the
// walk, once the project has opened: first sharedFolder, when not empty (the
// -d folder that holds one folder per project), then outputFolder; each only
// by its last component. A file that cannot be written is reported on console
// at once; the outcome and its texts are left to the caller.
ProjectRun runProject(const std::string& project, const std::string& outputFolder, const std::string& sharedFolder,
                      const RunOptions& options, Console& console);

// The threads that prepare a project's blocks when -j is not given: every
// core the process may use, except where workers cost more than they save
// (measured: docs/performance.md), which is then one thread:
//   - one core, or a machine whose other programs already keep every core
//     busy (load, the load average, at least one above the cores, so that
//     this tool's own runs one after the other do not count; negative:
//     unknown);
//   - a project too small to share: less than SmallestSharedProject bytes,
//     SmallestSharedProject8 for an 8.x extraction, whose pixels are encoded;
//   - listing or testing an 8.x project, which encodes nothing.
// version is the project's format version (0 when unknown).
unsigned defaultJobs(std::uint64_t projectBytes, std::int32_t version, Mode mode, unsigned cores, double load);
inline constexpr std::uint64_t SmallestSharedProject = std::uint64_t{4} << 20;
inline constexpr std::uint64_t SmallestSharedProject8 = std::uint64_t{1} << 20;

// The threads for project: options.jobs when given, else defaultJobs for its
// size and version, on this machine now.
unsigned jobsFor(const std::string& project, const RunOptions& options);

// Decides, once for the whole run and before any project is opened, how the
// allocator serves threads (platform/process.h), when some project gets
// workers. With a heap for each worker, the buffers that each worker freed
// stay in its heap, and the inflated blocks pass the memory bound; giving
// every large buffer back to the system instead makes each image's buffers
// fresh pages. So all threads share one heap, or two when an 8.x project or
// compiled game is among the projects, for its encoders' buffers
// (docs/performance.md, "What was changed, and what each change bought").
void decideLargeBuffers(const std::vector<std::string>& projects, const RunOptions& options);

// Why a block came out as it did, in a few words ("Permission denied",
// "the data is not a valid compressed stream", ...).
std::string problemText(const FileRecord& file);

}  // namespace tarnwick::cli
