// A walk whose blocks are prepared on worker threads while it reads on.
//
// The walk hands each block to `write` and goes on at once, as if the block
// came out BlockOk. Everything it would have said meanwhile (sections,
// reports, questions, items, the end) waits in a queue, in the walk's order.
// The queue is played to the sink and the listener on the walk's thread, one
// entry after the other: a block's entry first waits for its preparation,
// then its file is written (so files are written in the walk's order, by one
// thread, exactly as without workers), then the listener hears of it and is
// asked. So the events and their answers are those of a walk without
// workers. When an answer is "stop", the queue is dropped and the work of
// later blocks is thrown away unwritten: no file of a later block is left,
// and the walk ends at its next question. Internal to the walk.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/memory_budget.h"
#include "output/prepared_output.h"
#include "reader/project_reader.h"
#include "walk/block_pool.h"
#include "walk/extract_resources.h"

namespace tarnwick {

class DeferredEvents {
public:
    // workers threads prepare blocks; budgetBytes bounds what prepared but
    // unwritten blocks and records in flight hold (the block the writer waits
    // for always goes ahead).
    DeferredEvents(ProjectReader& reader, ResourceListener* listener, unsigned workers, std::uint64_t budgetBytes);
    // Throws away what was not played (play() first to hear everything).
    ~DeferredEvents();
    DeferredEvents(const DeferredEvents&) = delete;
    DeferredEvents& operator=(const DeferredEvents&) = delete;

    void send(std::int32_t kind, std::intptr_t argument, std::int32_t count);
    // EventFinished(FinishedComplete) with the files written once every block before it is written.
    void finishComplete();
    // unsupported: a part of the project of a version not read (onUnsupported).
    void damage(std::string_view what, bool unsupported = false);
    void report(const ResourceBlock& block);
    // A block to prepare and write; its report waits with it. keepAlive owns
    // the memory content lies in, when that is not the project's own (an 8.x
    // record), until the block is prepared.
    void write(const OutputContent& content, std::string_view fileName, ResourceKind kind, std::int32_t index,
               std::int32_t subImage, std::string_view name, std::shared_ptr<void> keepAlive = {},
               std::string_view storedName = {}, std::optional<BmpTransparency> transparency = std::nullopt);
    // The question about the block just handed to write, whose result is
    // still to come. Answers false once the listener has said stop;
    // otherwise true, the real answer to come.
    bool askPending();
    // The question about a block whose result the walk already knows (one it
    // handled itself). A failure is played at once, so that the walk stops
    // right there when the listener says so.
    bool ask(BlockResult result);

    // Plays what is ready without waiting, then waits while more than the
    // budget is in flight. Called by the walk between blocks.
    void pump();
    // Plays everything, waiting for every block.
    void play();

    bool stopped() const { return stop; }

    // Takes over a buffer that 8.x blocks in flight read from (a field the
    // walk kept), so that it lives while they do; its bytes count against
    // the budget until then.
    std::shared_ptr<void> adoptRecord(RecordInflater::Buffer buffer, std::uint64_t bytes);
    // The same for memory that release gives back once the last block that
    // reads from it is prepared (a record's buffer, to be reused).
    std::shared_ptr<void> adoptMemory(void* memory, std::function<void(void*)> release, std::uint64_t bytes);

private:
    struct Slot {
        OutputContent content;
        std::shared_ptr<void> keepAlive;
        PreparedOutput prepared;
    };
    struct Entry {
        enum class Kind { Event, Finish, Damage, Report, Block, Ask };
        explicit Entry(Kind kind) : kind(kind) {}
        Kind kind;
        std::int32_t eventKind = 0;
        std::intptr_t argument = 0;
        std::int32_t count = 0;
        std::string text;  // an item's label, a damage, a report's name
        std::string fileName;
        std::string storedName;  // a Bitmap's name when written as stored
        std::optional<BmpTransparency> transparency;  // a BMP image's (ResourceBlock::transparency)
        bool pending = false;    // an Ask about the block just written, its result to come
        ResourceKind resource = ResourceKind::SettingsImage;
        std::int32_t index = -1;
        std::int32_t subImage = -1;
        BlockResult result = BlockOk;  // a Report's or an Ask's known result
        bool unsupported = false;      // a Damage that is a version not read
        BlockReport blockReport;
        std::uint64_t block = 0;       // a Block's sequence number
    };

    bool playFront(bool wait);
    void deliver(std::int32_t kind, std::intptr_t argument, std::int32_t count);
    bool askNow(BlockResult result);
    void dropQueue();

    ProjectReader& reader;
    ResourceListener* listener;
    MemoryBudget budget;
    const std::size_t mostAhead;              // blocks in flight, at most (BlocksAheadPerWorker)
    BufferShelf shelf;                        // inflated buffers of written blocks, for later ones
    std::vector<OutputTools> tools;           // one per worker
    std::deque<std::unique_ptr<Slot>> slots;  // by sequence number, from the oldest unwritten
    std::deque<Entry> queue;
    BlockResult lastResult = BlockOk;         // of the last block played, for its question
    std::atomic<bool> cancelled{false};
    bool stop = false;
    std::shared_ptr<std::atomic<std::uint64_t>> recordBytesHeld = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<BlockPool> pool;          // last: its threads end first
};

}  // namespace tarnwick
