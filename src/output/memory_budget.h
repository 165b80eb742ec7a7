// Memory that blocks prepared ahead of the writer may hold, bounded in bytes.
//
// Every piece of output held by a prepared block is taken from a
// MemoryBudget, and a thread that would go past the limit waits, unless its
// block is the oldest one not yet prepared, which always goes ahead. So the
// block the writer waits for is never held up, and the memory held at any
// moment is the budget plus that one block.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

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
    // How many takes so far had to wait for memory.
    std::uint64_t takesThatWaited() const;

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    const std::uint64_t limit;
    std::uint64_t used = 0;
    std::uint64_t oldest = 0;
    std::uint64_t waited = 0;
    bool opened = false;
};

}  // namespace tarnwick
