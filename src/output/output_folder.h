// Where a walk's output files go, and the one place that makes them.
//
// An OutputFolder creates, writes, removes and counts every output file of a
// walk, whatever the content comes as (bytes in one piece, the chunks of an
// inflater, or pieces as a record inflates), with one handling of write
// errors: a file that cannot be created or written whole is removed and
// reported, never left cut short. Where the files really go is its place: a
// folder of the file system, a caller's own place (FilePlace), or nowhere (a
// dry run, which counts every file as if written: listing and testing).
//
// File names are UTF-8, one component each (the walk decodes every name it
// reads, see text/name_decoder.h); on Windows a file is created by its UTF-16
// name, so any character of a name is saved. Any number of threads may write
// files through one folder at once, each with its own report.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "reader/inflater.h"
#include "reader/project_reader.h"

namespace tarnwick {

// Where an output folder's files are stored. The folder decides what a file
// holds and what a failure means; a place only stores. Any number of files
// may be in the making at once, on any threads.
class FilePlace {
public:
    // One file in the making: its pieces in order, then finish or discard.
    class File {
    public:
        virtual ~File() = default;
        // Appends bytes. Answers 0, or the errno of the failure.
        virtual int write(std::span<const std::uint8_t> bytes) = 0;
        // The file is whole. Answers 0, or the errno of the failure (a file
        // system may report a failed write only when the file is closed).
        virtual int finish() = 0;
        // Nothing of the file is kept.
        virtual void discard() = 0;
    };

    virtual ~FilePlace() = default;
    // Starts the file name (UTF-8, no folder), replacing one of that name.
    // Answers the file, or nothing with error set to the errno of the failure.
    virtual std::unique_ptr<File> create(std::string_view name, int& error) = 0;
};

class OutputFolder {
public:
    // Files in the folder at path, which must exist: each at path, one
    // separator ('\\' on Windows, '/' elsewhere) and its name, the separator
    // added even when path ends in one. path is handed to the system as it
    // is (on Windows in the ANSI code page); the names are UTF-8.
    explicit OutputFolder(std::string path);
    // Files handed to place, which must outlive the folder.
    explicit OutputFolder(FilePlace& place);
    // A dry run: no file is made; every content is still read whole and
    // counted as if written.
    static OutputFolder dryRun() { return OutputFolder(); }

    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // False for a dry run.
    bool makesFiles() const { return place != nullptr; }

    // Makes the file name from bytes in one piece, or from the content an
    // inflater inflated last. Answers BlockOk (the file is whole; it is
    // counted) or BlockCannotWrite (it could not be created, or writing or
    // closing it failed: nothing of it is left). Sets report.contentSize to
    // the content's bytes and, on failure, report.problem (CannotCreate or
    // CannotWrite) and report.systemError; the report's other fields are the
    // caller's.
    BlockResult write(std::string_view name, std::span<const std::uint8_t> bytes, BlockReport& report);
    BlockResult write(std::string_view name, const Inflater& inflated, BlockReport& report);

    // Makes the file name from a content that comes in pieces:
    // produce(write) hands every piece to write, in order, and answers
    // BlockProblem::None once the content came out whole. produce is always
    // called and always reads its content to the end (its caller reads on
    // behind it): once the file has failed, write drops what it is given; it
    // always answers true. Answers as write does, and BlockCannotWrite
    // (produce answered OutOfMemory) or BlockCorrupt (another problem, which
    // report.problem then holds) when the content did not come out whole;
    // nothing of the file is left then. report.contentSize is the bytes
    // produce gave.
    using PieceWriter = std::function<bool(std::span<const std::uint8_t>)>;
    BlockResult writeStreamed(std::string_view name, const std::function<BlockProblem(const PieceWriter&)>& produce,
                              BlockReport& report);

    // A dry run's file whose content is checked but not made at all (an 8.x
    // listing encodes nothing): counted as written.
    void countUnmade() { written.fetch_add(1, std::memory_order_relaxed); }

    // The files made whole so far (in a dry run: counted).
    std::int32_t filesWritten() const { return written.load(std::memory_order_relaxed); }

private:
    OutputFolder() = default;
    template <typename Content>
    BlockResult make(std::string_view name, BlockReport& report, Content&& content);

    std::unique_ptr<FilePlace> ownPlace;  // the folder on disk, when the folder made its place
    FilePlace* place = nullptr;           // none: a dry run
    std::atomic<std::int32_t> written{0};
};

}  // namespace tarnwick
