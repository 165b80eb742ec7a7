// The buffers 8.x records are inflated into, kept and reused. A record's
// buffer goes with its images to the workers that encode them and comes back
// here once the last is prepared, for a later record: so a walk writes into
// the same few buffers from its first record to its last, and their pages are
// faulted in once. Internal to the walk.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/large_memory.h"

namespace tarnwick {

class RecordBuffers {
public:
    // Buffers of capacity bytes; at most `kept` wait here for a later record,
    // more are given back to the system.
    RecordBuffers(std::size_t capacity, std::size_t kept) : bufferCapacity(capacity), mostKept(kept) {}

    // A buffer that waited here, or a new one; empty when no memory is to be had.
    LargeBuffer take() {
        {
            std::lock_guard lock(mutex);
            if (!waiting.empty()) {
                LargeBuffer buffer = std::move(waiting.back());
                waiting.pop_back();
                return buffer;
            }
        }
        return LargeBuffer(bufferCapacity);
    }

    // Any thread: a buffer whose record is done with.
    void giveBack(LargeBuffer buffer) {
        std::lock_guard lock(mutex);
        if (waiting.size() < mostKept) waiting.push_back(std::move(buffer));
    }

    std::size_t capacity() const { return bufferCapacity; }

private:
    const std::size_t bufferCapacity;
    const std::size_t mostKept;
    std::mutex mutex;
    std::vector<LargeBuffer> waiting;
};

}  // namespace tarnwick
