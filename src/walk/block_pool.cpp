/*
 * Runs each submitted block's work on a fixed set of threads in submission order, and tells the
 * MemoryBudget the lowest sequence number whose work has not finished. submit queues the work and
 * a done flag under one mutex, and run marks the flag after running the work outside the lock. The
 * destructor's workers empty the queue before returning.
 */
#include "walk/block_pool.h"

#include <algorithm>

namespace tarnwick {

BlockPool::BlockPool(unsigned workers, MemoryBudget& budget) : budget(budget) {
    budget.setOldest(0);
    // std::max turns zero workers into one thread, so submitted work always has a thread to run
    // it.
    for (unsigned i = 0; i < std::max(workers, 1u); ++i) threads.emplace_back([this, i] { run(i); });
}

BlockPool::~BlockPool() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    workArrived.notify_all();
    for (std::thread& thread : threads) thread.join();
}

std::uint64_t BlockPool::submit(Work work) {
    std::uint64_t block = 0;
    {
        std::lock_guard lock(mutex);
        block = submitted++;
        done.push_back(false);
        queue.emplace_back(block, std::move(work));
        // A wake-up costs a system call; only an idle worker needs one.
        if (idleWorkers == 0) return block;
    }
    workArrived.notify_one();
    return block;
}

void BlockPool::run(unsigned worker) {
    for (;;) {
        std::pair<std::uint64_t, Work> next;
        {
            std::unique_lock lock(mutex);
            ++idleWorkers;
            workArrived.wait(lock, [&] { return stopping || !queue.empty(); });
            --idleWorkers;
            // Submitted work is always finished, even when stopping: its
            // submitter may be waiting for it.
            if (queue.empty()) return;
            next = std::move(queue.front());
            queue.pop_front();
        }
        next.second(next.first, worker);
        std::uint64_t oldest = 0;
        bool oldestMoved = false;
        {
            std::lock_guard lock(mutex);
            done[next.first] = true;
            // Example: blocks 0, 1 and 2 are submitted and 1 and 2 finish first, so the oldest
            // stays 0; when 0 finishes, it jumps to 3.
            while (oldestUnprepared < submitted && done[oldestUnprepared]) {
                ++oldestUnprepared;
                oldestMoved = true;
            }
            oldest = oldestUnprepared;
        }
        // Called outside the mutex, and only when the oldest block has moved.
        if (oldestMoved) budget.setOldest(oldest);
    }
}

}  // namespace tarnwick
