/*
 * Bounds the bytes held by prepared blocks under one mutex: take waits until the limit, the oldest
 * block or open lets it through, and give, setOldest and open wake all waiters to check again.
 */
#include "output/memory_budget.h"

#include <algorithm>

namespace tarnwick {

void MemoryBudget::take(std::uint64_t block, std::uint64_t bytes) {
    std::unique_lock lock(mutex);
    // Example: limit 100, used 90, block 5 asking 20 while oldest is 3 waits; after setOldest(5)
    // it goes ahead and used reaches 110.
    const auto mayTake = [&] { return opened || block <= oldest || used + bytes <= limit; };
    if (!mayTake()) {
        ++waited;
        changed.wait(lock, mayTake);
    }
    used += bytes;
}

void MemoryBudget::give(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex);
        // Clamped at zero, so giving back more than is in use cannot wrap the unsigned count.
        used -= std::min(bytes, used);
    }
    changed.notify_all();
}

void MemoryBudget::setOldest(std::uint64_t block) {
    {
        std::lock_guard lock(mutex);
        // Workers report as they finish, not always in order: never move back.
        oldest = std::max(oldest, block);
    }
    changed.notify_all();
}

void MemoryBudget::open() {
    {
        std::lock_guard lock(mutex);
        opened = true;
    }
    changed.notify_all();
}

std::uint64_t MemoryBudget::inUse() const {
    std::lock_guard lock(mutex);
    return used;
}

std::uint64_t MemoryBudget::takesThatWaited() const {
    std::lock_guard lock(mutex);
    return waited;
}

}  // namespace tarnwick
