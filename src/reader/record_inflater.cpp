#include "reader/record_inflater.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tarnwick {

namespace {

// Small enough that the many tiny records (absent entries are 4 bytes) cost
// nothing, large enough that a big image needs few steps of doubling.
constexpr std::size_t FirstCapacity = std::size_t{64} << 10;

// The next step of the buffer's growth: doubling from FirstCapacity, never
// beyond limit. No step (capacity itself) when the size would wrap.
std::size_t nextCapacity(std::size_t capacity, std::size_t limit) {
    const std::size_t doubled = capacity == 0 ? FirstCapacity : capacity * 2;
    if (doubled < capacity) return capacity;
    return std::min(doubled, limit);
}

}  // namespace

RecordInflater::~RecordInflater() {
    if (streamReady) inflateEnd(&stream);
    std::free(buffer);
}

bool RecordInflater::grow(const std::function<void(std::size_t)>& beforeGrowth, std::size_t limit) {
    const std::size_t wanted = nextCapacity(capacity, limit);
    if (wanted <= capacity) return false;
    if (beforeGrowth) beforeGrowth(wanted - capacity);
    auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer, wanted));
    if (grown == nullptr) return false;
    buffer = grown;
    capacity = wanted;
    return true;
}

bool RecordInflater::room(std::size_t bytes, std::span<std::uint8_t>& out,
                          const std::function<void(std::size_t)>& beforeGrowth, std::size_t limit) {
    size = 0;
    std::size_t wanted = capacity == 0 ? std::min(FirstCapacity, limit) : capacity;
    while (wanted < bytes) {
        const std::size_t next = nextCapacity(wanted, limit);
        if (next <= wanted) return false;
        wanted = next;
    }
    if (wanted != capacity) {
        if (beforeGrowth) beforeGrowth(wanted - capacity);
        // Nothing in the buffer is kept, so it is replaced, not copied.
        std::free(buffer);
        buffer = static_cast<std::uint8_t*>(std::malloc(wanted));
        capacity = buffer != nullptr ? wanted : 0;
        if (buffer == nullptr) return false;
    }
    out = {buffer, capacity};
    return true;
}

void RecordInflater::reuse(Buffer kept, std::size_t keptCapacity) {
    std::free(buffer);
    buffer = kept.release();
    capacity = buffer != nullptr ? keptCapacity : 0;
    size = 0;
}

RecordInflater::Buffer RecordInflater::takeBuffer() {
    Buffer taken(buffer);
    buffer = nullptr;
    capacity = 0;
    return taken;
}

RecordInflater::Result RecordInflater::inflate(std::span<const std::uint8_t> input,
                                               const std::function<void(std::size_t)>& beforeGrowth,
                                               std::size_t limit) {
    size = 0;
    if (const auto refused = startInflating(stream, streamReady)) return *refused;
    // Record lengths are 32-bit, so the input always fits one avail_in.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());

    for (;;) {
        if (size == limit) return endsAtLimit();
        if (size == capacity && !grow(beforeGrowth, limit)) return Result::OutOfMemory;
        // zlib counts output room in uInt; a buffer beyond that is filled in steps.
        const std::size_t room = std::min(capacity, limit) - size;
        const uInt offered = room > UINT_MAX ? UINT_MAX : static_cast<uInt>(room);
        stream.next_out = buffer + size;
        stream.avail_out = offered;
        const int rc = ::inflate(&stream, Z_NO_FLUSH);
        size += offered - stream.avail_out;
        if (const auto end = afterInflating(rc, stream)) return *end;
    }
}

// The content has reached the limit: the stream must end here. One byte
// more, which a byte of room shows, is too large.
RecordInflater::Result RecordInflater::endsAtLimit() {
    std::uint8_t beyond = 0;
    for (;;) {
        stream.next_out = &beyond;
        stream.avail_out = 1;
        const int rc = ::inflate(&stream, Z_NO_FLUSH);
        if (stream.avail_out == 0) return Result::TooLarge;
        if (const auto end = afterInflating(rc, stream)) return *end;
    }
}

}  // namespace tarnwick
