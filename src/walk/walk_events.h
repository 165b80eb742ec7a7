// What every walk does with its events, whatever the format version: send
// them to the reader's sink and to the listener, hand each block to the
// reader, report it to the listener, ask both after it, and end. With
// workers, everything goes through DeferredEvents, which prepares blocks on
// other threads and plays the events in the same order. Internal to the walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reader/project_reader.h"
#include "walk/deferred_events.h"
#include "walk/extract_resources.h"

namespace tarnwick {

class WalkEvents {
public:
    WalkEvents(ProjectReader& reader, ResourceListener* listener, unsigned workers)
        : reader(reader), listener(listener) {
        // The reader's plain sink (the window's) is always heard on the walk's thread.
        if (workers > 1 && listener != nullptr) {
            const bool pixels = reader.version == Version800 || reader.version == Version810;
            deferred = std::make_unique<DeferredEvents>(reader, listener, std::min(workers, MostWorkers),
                                                        pixels ? PreparedPixelsBudget : PreparedBlocksBudget);
        }
    }
    // Whatever is still waiting is heard before the walk returns.
    ~WalkEvents() {
        if (deferred) deferred->play();
    }

    // Every event goes to the reader's sink and to the listener, whichever are there.
    void send(std::int32_t kind, std::intptr_t argument, std::int32_t count = 0) {
        if (deferred) return deferred->send(kind, argument, count);
        if (reader.sink) reader.sink(kind, argument, count);
        if (listener) listener->onEvent(kind, argument, count);
    }

    // Goes on only when someone hears the question and nobody says stop.
    // With workers, a result still to come (BlockPending) is taken as going
    // on; the real answer stops the walk at its next question.
    bool ask(BlockResult result) {
        if (deferred) return deferred->ask(result);
        if (!reader.sink && !listener) return false;
        bool goOn = true;
        if (reader.sink) goOn = reader.sink(EventBlockDone, result, 0);
        if (listener) goOn = listener->onEvent(EventBlockDone, result, 0) && goOn;
        return goOn;
    }

    // Tells the listener about a block the walk handled itself (one whose
    // length or record was damaged), before it is asked about it.
    void report(const ResourceBlock& block) {
        if (deferred) return deferred->report(block);
        if (listener) listener->onResourceBlock(block);
    }

    // One output file through the reader, reported to the listener; the
    // caller asks. keepAlive owns the memory content lies in when that is not
    // the project's own (an 8.x record), for as long as a worker needs it.
    // storedName is a Bitmap's name should it be written as stored; the
    // listener hears the name the file really got.
    BlockResult write(const OutputContent& content, std::string_view fileName, ResourceKind kind,
                      std::int32_t index, std::int32_t subImage, std::string_view name,
                      std::shared_ptr<void> keepAlive = {}, std::string_view storedName = {}) {
        if (deferred) {
            deferred->write(content, fileName, kind, index, subImage, name, std::move(keepAlive), storedName);
            deferred->pump();
            return BlockPending;
        }
        const BlockResult result = reader.extractContent(content, fileName, storedName);
        report({kind, index, subImage, name, writtenName(reader.lastBlock, fileName, storedName), result,
                reader.lastBlock});
        return result;
    }

    void item(const char* label) { send(EventItem, reinterpret_cast<std::intptr_t>(label)); }

    // The end of a complete walk, with the count of files written.
    void finishComplete() {
        if (deferred) return deferred->finishComplete();
        send(EventFinished, FinishedComplete, reader.filesWritten);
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

    // With workers: plays what is ready and waits while prepared blocks and
    // the records they hold take more than their budget. Nothing without.
    void makeRoom() {
        if (deferred) deferred->pump();
    }

    // Whether blocks are prepared on other threads.
    bool parallel() const { return deferred != nullptr; }
    // Takes over the record buffer of the reader's last record (8.x), so
    // that blocks in flight can still read it after the next record.
    std::shared_ptr<void> keepRecord(std::size_t size) {
        return deferred->adoptRecord(reader.takeRecordBuffer(), size);
    }

    ProjectReader& reader;
    ResourceListener* listener;

private:
    std::unique_ptr<DeferredEvents> deferred;
};

}  // namespace tarnwick
