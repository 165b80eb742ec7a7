// Preparing output files on several threads while one thread reads the
// project.
//
// The work of a block (inflating it, encoding its pixels) is independent of
// every other block, so it can run on worker threads: the thread that walks
// the project hands work out with submit, and each block's work keeps its
// result where the walk finds it (walk/deferred_events.h).
//
// Memory is bounded by bytes, not by a count of blocks: the pool tells a
// MemoryBudget (output/memory_budget.h) which block is the oldest not yet
// prepared, the one that always goes ahead. Internal to the walk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "output/memory_budget.h"

namespace tarnwick {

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

private:
    void run(unsigned worker);

    MemoryBudget& budget;
    std::mutex mutex;
    std::condition_variable workArrived;
    std::deque<std::pair<std::uint64_t, Work>> queue;
    std::vector<bool> done;        // by sequence number
    std::uint64_t submitted = 0;
    std::uint64_t oldestUnprepared = 0;
    unsigned idleWorkers = 0;  // workers waiting for work
    bool stopping = false;
    std::vector<std::thread> threads;
};

}  // namespace tarnwick
