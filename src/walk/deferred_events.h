// A walk whose blocks are prepared on worker threads while it reads on.
//
// The walk hands each block to `write` and goes on at once, as if the block
// came out BlockOk. Everything it would have said meanwhile (sections,
// reports, questions, items, the end) waits in a queue, in the walk's order.
// The queue is played to the sink and the listener on the walk's thread, one
// entry after the other: a block's entry first waits for its file, then the
// listener hears of it and is asked. So the events and their answers are
// those of a walk without workers. When an answer is "stop", the queue is
// dropped and the work of later blocks is thrown away unwritten: no file of a
// later block is left, and the walk ends at its next question.
//
// Who writes a block's file. By default the walk's thread, when it plays the
// block's entry: files are made one after the other in the walk's order. For
// a listener that stops only at corrupt blocks (and no sink), the workers
// write them: after preparing a block, a worker writes every file that no
// answer can hold back any more, that of each block all of whose
// predecessors are prepared and not corrupt, and the walk's thread only
// waits for them as it plays. Creating a small file costs more than
// inflating it; so it does not wait behind the walk, and the workers keep
// the cores busy. What is left in the folder is the same: no
// file after a corrupt block is ever made. The walk's thread still writes
// what the workers leave: a block after a corrupt one (for a listener that
// goes on), and a block whose name a file system could take for that of an
// earlier one still in flight (letter case, trailing dots), so that the
// later one is written last. Internal to the walk.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "output/memory_budget.h"
#include "output/output_folder.h"
#include "output/prepared_output.h"
#include "walk/block_pool.h"
#include "walk/extract_resources.h"

namespace tarnwick {

class DeferredEvents {
public:
    // workers threads prepare blocks; budgetBytes bounds what prepared but
    // unwritten blocks and records in flight hold (the block the writer waits
    // for always goes ahead), aheadPerWorker the number of blocks in flight
    // (BlocksAheadPerWorker).
    // Files are made through output; events go to sink (on the walk's
    // thread) and to listener.
    DeferredEvents(OutputFolder& output, ResourceListener* listener, ExtractionSink sink, unsigned workers,
                   std::uint64_t budgetBytes, unsigned aheadPerWorker);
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
    // One block on its way to its file.
    struct Slot {
        OutputContent content;
        std::shared_ptr<void> keepAlive;
        PreparedOutput prepared;
        std::string fileName;
        std::string storedName;               // a Bitmap's name when written as stored
        std::array<std::size_t, 2> nameKeys;  // of both names, as a file system may compare them (0: none)
        bool ordered = false;  // written by the walk's thread, in the walk's order
        // The rest under `gate`.
        bool isPrepared = false;
        bool corrupt = false;  // prepared as BlockCorrupt: no file after it is written ahead
        bool claimed = false;  // a thread writes its file, or has
        bool written = false;  // ... and is done; result and report tell how it went
        BlockResult result = BlockOk;
        BlockReport report;
    };
    struct Entry {
        enum class Kind { Event, Finish, Damage, Report, Block, Ask };
        explicit Entry(Kind kind) : kind(kind) {}
        Kind kind;
        std::int32_t eventKind = 0;
        std::intptr_t argument = 0;
        std::int32_t count = 0;
        std::string text;  // an item's label, a damage, a report's name
        std::string fileName;  // a Report's
        std::optional<BmpTransparency> transparency;  // a BMP image's (ResourceBlock::transparency)
        bool pending = false;    // an Ask about the block just written, its result to come
        ResourceKind resource = ResourceKind::SettingsImage;
        std::int32_t index = -1;
        std::int32_t subImage = -1;
        BlockResult result = BlockOk;  // a Report's or an Ask's known result
        bool unsupported = false;      // a Damage that is a version not read
        BlockReport blockReport;
    };

    bool playFront(bool wait);
    bool waitUntilSettled(const Slot& slot, bool wait = true);
    bool settledFor(const Slot& slot) const;
    bool collides(const Slot& slot) const;
    void writeReleased();
    void writeSlot(Slot& slot);
    void deliver(std::int32_t kind, std::intptr_t argument, std::int32_t count);
    bool askNow(BlockResult result);
    void dropQueue();

    OutputFolder& output;
    ResourceListener* listener;
    const ExtractionSink sink;
    MemoryBudget budget;
    const std::size_t mostAhead;              // blocks in flight, at most
    BufferShelf shelf;                        // inflated buffers of written blocks, for later ones
    std::vector<OutputTools> tools;           // one per worker
    const bool writeAhead;                    // workers write files (see above)
    std::mutex gate;                          // guards the slots' states, and the deque for workers
    std::condition_variable settled;          // the slot the walk's thread waits for was prepared or written
    const Slot* awaitedSlot = nullptr;        // that slot (under gate)
    bool heldBack = false;                    // a corrupt block was played: nothing more is written
                                              // ahead (under gate)
    std::deque<std::unique_ptr<Slot>> slots;  // in the walk's order, from the oldest not played;
                                              // changed by the walk's thread only, under gate
    std::deque<Entry> queue;
    BlockResult lastResult = BlockOk;         // of the last block played, for its question
    std::atomic<bool> cancelled{false};
    bool stop = false;
    std::shared_ptr<std::atomic<std::uint64_t>> recordBytesHeld = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<BlockPool> pool;          // last: its threads end first
};

}  // namespace tarnwick
