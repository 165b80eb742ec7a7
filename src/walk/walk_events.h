// What every walk shares, whatever the format version: its events go to the
// plain sink and to the listener; each block is prepared and written
// (output/prepared_output.h), reported to the listener, and both are asked
// after it; integer fields are read and a failed reader ends the walk the
// same way. With workers, everything goes through DeferredEvents, which
// prepares blocks on other threads and plays the events in the same order.
// Internal to the walk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/prepared_output.h"
#include "reader/project_reader.h"
#include "walk/deferred_events.h"
#include "walk/extract_resources.h"

namespace tarnwick {

// A block's result as the walk asks about it: known, or still being prepared
// on a worker (pending), its real result to be played in the walk's order.
struct BlockOutcome {
    BlockOutcome(BlockResult result) : result(result) {}  // NOLINT: a known result is an outcome
    static BlockOutcome pendingResult() {
        BlockOutcome outcome(BlockOk);
        outcome.pending = true;
        return outcome;
    }
    BlockResult result;
    bool pending = false;
};

// An integer field read with reader; 0 (absent, none, no marker) when it
// could not be read.
inline std::int32_t readField(ProjectReader& reader) {
    std::int32_t value = 0;
    reader.readInt32(value);
    return reader.failed() ? 0 : value;
}

// A name (or a sound's file type) as the project stores it: decoded to UTF-8
// when the walk was given a decoder (WalkOptions::names), else its bytes as
// they are.
inline std::string decodedName(text::NameDecoder* names, std::string stored) {
    return names ? names->decode(stored) : stored;
}

// Blocks in flight per worker for 8.x projects and games, whose blocks are
// images to encode, few and large: thread switches matter little there,
// while each large image in flight adds to the peak (docs/performance.md,
// "Changes 9 and 10").
inline constexpr unsigned PixelBlocksAheadPerWorker = 4;

class WalkEvents {
public:
    WalkEvents(ProjectReader& reader, OutputFolder& output, ResourceListener* listener, ExtractionSink sink,
               unsigned workers)
        : reader(reader), output(output), listener(listener), sink(sink) {
        // The plain sink (the window's) is always heard on the walk's thread.
        if (workers > 1 && listener != nullptr) {
            const unsigned started = std::min(workers, MostWorkers);
            const bool pixels = isVersion8(reader.version);
            deferred = std::make_unique<DeferredEvents>(
                output, listener, sink, started, pixels ? preparedPixelsBudget(started) : PreparedBlocksBudget,
                pixels ? PixelBlocksAheadPerWorker : BlocksAheadPerWorker);
        }
    }
    // Whatever is still waiting is heard before the walk returns.
    ~WalkEvents() {
        if (deferred) deferred->play();
    }

    // Every event goes to the sink and to the listener, whichever are there.
    void send(std::int32_t kind, std::intptr_t argument, std::int32_t count = 0) {
        if (deferred) return deferred->send(kind, argument, count);
        if (sink) sink(kind, argument, count);
        if (listener) listener->onEvent(kind, argument, count);
    }

    // Goes on only when someone hears the question and nobody says stop.
    // With workers, a pending result is taken as going on; the real answer
    // stops the walk at its next question.
    bool ask(BlockOutcome outcome) {
        if (deferred) return outcome.pending ? deferred->askPending() : deferred->ask(outcome.result);
        if (!sink && !listener) return false;
        bool goOn = true;
        if (sink) goOn = sink(EventBlockDone, outcome.result, 0);
        if (listener) goOn = listener->onEvent(EventBlockDone, outcome.result, 0) && goOn;
        return goOn;
    }

    // Tells the listener about a block the walk handled itself (one whose
    // length or record was damaged), before it is asked about it.
    void report(const ResourceBlock& block) {
        if (deferred) return deferred->report(block);
        if (listener) listener->onResourceBlock(block);
    }

    // One output file: prepared, then written through the output folder, and
    // reported to the listener; the caller asks. keepAlive owns the memory
    // content lies in when that is not the project's own (an 8.x record), for
    // as long as a worker needs it. storedName is a Bitmap's name should it
    // be written as stored; the listener hears the name the file really got,
    // and an image's transparency (ResourceBlock::transparency).
    BlockOutcome write(const OutputContent& content, std::string_view fileName, ResourceKind kind,
                       std::int32_t index, std::int32_t subImage, std::string_view name,
                       std::shared_ptr<void> keepAlive = {}, std::string_view storedName = {},
                       std::optional<BmpTransparency> transparency = std::nullopt) {
        if (deferred) {
            deferred->write(content, fileName, kind, index, subImage, name, std::move(keepAlive), storedName,
                            transparency);
            deferred->pump();
            return BlockOutcome::pendingResult();
        }
        const PreparedOutput prepared = prepareOutput(content, tools);
        BlockReport written;
        const BlockResult result = writePrepared(output, prepared, fileName, storedName, written);
        report({kind, index, subImage, name, writtenName(written, fileName, storedName), result, written,
                transparency});
        return result;
    }

    // One output file whose content comes in pieces (OutputFolder::writeStreamed),
    // reported to the listener; the caller asks. It is written at once, on
    // the walk's thread: with workers, every block before it is written first,
    // so that files still land in the walk's order.
    BlockOutcome writeStreamed(std::string_view fileName, std::uint32_t storedSize, ResourceKind kind,
                              std::int32_t index, std::int32_t subImage, std::string_view name,
                              const std::function<BlockProblem(const OutputFolder::PieceWriter&)>& produce) {
        if (deferred) {
            deferred->play();
            if (deferred->stopped()) return BlockOutcome::pendingResult();
        }
        BlockReport written;
        written.storedSize = storedSize;
        const BlockResult result = output.writeStreamed(fileName, produce, written);
        report({kind, index, subImage, name, fileName, result, written});
        return result;
    }

    // A file the walk will not make though its resource reads on (not kept
    // in memory, too large to encode, a game's damaged icon): reported as
    // not written (BlockCannotWrite) with problem and what is stored of it;
    // the caller asks.
    BlockResult notWritten(std::string_view fileName, ResourceKind kind, std::int32_t index, std::int32_t subImage,
                           std::string_view name, BlockProblem problem, std::uint32_t storedSize = 0) {
        reader.lastBlock = BlockReport{};
        reader.lastBlock.storedSize = storedSize;
        reader.lastBlock.problem = problem;
        report({kind, index, subImage, name, fileName, BlockCannotWrite, reader.lastBlock});
        return BlockCannotWrite;
    }

    // Listing and testing: a file that an extraction would write, checked but
    // neither encoded nor written, counted as written and reported with what
    // is known without making it: its stored size, the size of the file when
    // that is known (0 for a PNG, whose size only encoding tells) and an
    // image's width and height. The caller asks.
    BlockResult counted(std::string_view fileName, ResourceKind kind, std::int32_t index, std::int32_t subImage,
                        std::string_view name, std::uint32_t storedSize, std::uint64_t contentSize,
                        std::int32_t width = 0, std::int32_t height = 0) {
        output.countUnmade();
        BlockReport listed;
        listed.storedSize = storedSize;
        listed.contentSize = contentSize;
        listed.imageWidth = width;
        listed.imageHeight = height;
        report({kind, index, subImage, name, fileName, BlockOk, listed});
        return BlockOk;
    }

    void item(const char* label) { send(EventItem, reinterpret_cast<std::intptr_t>(label)); }

    // The end of a complete walk, with the count of files written.
    void finishComplete() {
        if (deferred) return deferred->finishComplete();
        send(EventFinished, FinishedComplete, output.filesWritten());
    }

    // Tells the listener what the damage is, then ends the walk as corrupt.
    // Always false: the walk has ended.
    bool finishCorrupt(const std::string& damage) {
        if (deferred) {
            deferred->damage(damage);
        } else if (listener) {
            listener->onDamage(damage);
        }
        send(EventFinished, FinishedCorrupt, 0);
        return false;
    }

    // An integer field of the project (readField).
    std::int32_t readInt() { return readField(reader); }

    // A project that ends early, or whose data leaves the file, must never
    // pass for a complete one: once the reader has failed, the walk reads no
    // further (a damaged count of two billion must not spin) and ends as
    // corrupt, saying where it was. Answers whether the walk goes on.
    bool intact(std::string_view place) {
        if (!reader.failed()) return true;
        return finishCorrupt("the project ends inside " + std::string(place));
    }

    // Tells the listener that a part of the project is of a version this
    // tool does not read, then ends the walk as corrupt. Always false.
    bool finishUnsupported(const std::string& what) {
        if (deferred) {
            deferred->damage(what, true);
        } else if (listener) {
            listener->onUnsupported(what);
        }
        send(EventFinished, FinishedCorrupt, 0);
        return false;
    }

    // With workers: plays what is ready and waits while prepared blocks and
    // the records they hold take more than their budget. Nothing without.
    void makeRoom() {
        if (deferred) deferred->pump();
    }

    // Whether blocks are prepared on other threads.
    bool parallel() const { return deferred != nullptr; }
    // Takes over a buffer that blocks in flight read from; its bytes count
    // against their budget until the last of them is prepared.
    std::shared_ptr<void> keepBuffer(RecordInflater::Buffer buffer, std::size_t size) {
        return deferred->adoptRecord(std::move(buffer), size);
    }
    // The same for memory that release gives back (DeferredEvents::adoptMemory).
    std::shared_ptr<void> keepMemory(void* memory, std::function<void(void*)> release, std::uint64_t bytes) {
        return deferred->adoptMemory(memory, std::move(release), bytes);
    }

    ProjectReader& reader;
    OutputFolder& output;
    ResourceListener* listener;

private:
    const ExtractionSink sink;
    OutputTools tools;  // without workers: every block is prepared on the walk's thread
    std::unique_ptr<DeferredEvents> deferred;
};

// The files of the settings, the same in every walk: each one's name (a
// settings image's as stored, a BMP file; converted to PNG it takes ".png"
// in place of ".bmp") and the label of its item.
struct SettingsFile {
    const char* name;
    const char* label;
    // A settings image's name without ".bmp".
    std::string_view stem() const {
        const std::string_view whole = name;
        return whole.substr(0, whole.size() - 4);
    }
};
inline constexpr SettingsFile FrontBarFile{"various_progressbar_front.bmp", "Front loading progressbar"};
inline constexpr SettingsFile BackBarFile{"various_progressbar_back.bmp", "Back loading progressbar"};
inline constexpr SettingsFile LoadingImageFile{"various_loading_image.bmp", "Loading image"};
inline constexpr SettingsFile GameIconFile{"various_gameicon.ico", "Game icon"};

// The names of the files a walk writes, the same for every version. Every
// part taken from the project goes through fileNamePart.
inline std::string soundFileName(std::string_view name, std::int32_t index, std::string_view fileType) {
    return "sound_" + fileNamePart(name) + "[" + std::to_string(index) + "]" + fileNamePart(fileType);
}
// Without the extension: ".bmp" as stored, ".png" as PNG.
inline std::string spriteFileStem(std::string_view name, std::int32_t index, std::int32_t subImage) {
    return "sprite_" + fileNamePart(name) + "(" + std::to_string(subImage) + ")[" + std::to_string(index) + "]";
}
inline std::string backgroundFileStem(std::string_view name, std::int32_t index) {
    return "background_" + fileNamePart(name) + "[" + std::to_string(index) + "]";
}

}  // namespace tarnwick
