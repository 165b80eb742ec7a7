// Preparing output files on several threads while one thread reads the
// project and writes the files in order.
//
// The work of a block (inflating it, encoding its pixels) is independent of
// every other block, so it can run on worker threads. The files must still be
// written in the order the project gives, one after the other, so that what
// a person sees does not depend on the number of threads: the thread that
// walks the project hands work out with submit and takes the prepared
// results back, in the same order, with next.
//
// Memory is bounded by bytes, not by a count of blocks: every piece of output
// held by a prepared block is taken from a MemoryBudget, and a worker that
// would go past the budget waits, unless its block is the oldest one not yet
// prepared, which always goes ahead. So the block the writer waits for is
// never held up, and the memory held at any moment is the budget plus that
// one block.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t limit) : limit(limit) {}

    // Takes bytes for the block with sequence number `block`. Waits while
    // taking them would pass the limit, unless `block` is the oldest block
    // not yet prepared (see setOldest), which takes them at once.
    void take(std::uint64_t block, std::uint64_t bytes);
    // Gives back bytes taken earlier.
    void give(std::uint64_t bytes);
    // The oldest block not yet prepared (it only moves forward); waiters are
    // woken to look again.
    void setOldest(std::uint64_t block);

    // From now on nothing waits: the writer has stopped, and blocks still in
    // preparation only need to end.
    void open();

    std::uint64_t limitBytes() const { return limit; }
    std::uint64_t inUse() const;
    std::uint64_t highestUse() const;

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    const std::uint64_t limit;
    std::uint64_t used = 0;
    std::uint64_t highest = 0;
    std::uint64_t oldest = 0;
    bool opened = false;
};

class BlockPool {
public:
    // One block's work: runs on a worker thread, given the block's sequence
    // number and the worker's number (0 to workers - 1, for state a worker
    // keeps from block to block); it keeps its result where the submitter can
    // find it.
    using Work = std::function<void(std::uint64_t block, unsigned worker)>;

    // Starts `workers` threads (at least one). budget learns which block is
    // the oldest not yet prepared.
    BlockPool(unsigned workers, MemoryBudget& budget);
    // Lets every submitted block finish, then ends the threads.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Queues work; blocks are taken up by the workers in the order submitted.
    // Returns the block's sequence number: 0, 1, 2, ...
    std::uint64_t submit(Work work);

    // Whether block `block` (submitted earlier) has been prepared.
    bool prepared(std::uint64_t block);
    // Waits until it has.
    void waitFor(std::uint64_t block);

private:
    void run(unsigned worker);

    MemoryBudget& budget;
    std::mutex mutex;
    std::condition_variable workArrived;
    std::condition_variable blockDone;
    std::deque<std::pair<std::uint64_t, Work>> queue;
    std::vector<bool> done;        // by sequence number
    std::uint64_t submitted = 0;
    std::uint64_t oldestUnprepared = 0;
    unsigned idleWorkers = 0;  // workers waiting for work
    unsigned waiting = 0;      // threads in waitFor
    bool stopping = false;
    std::vector<std::thread> threads;
};

}  // namespace tarnwick
