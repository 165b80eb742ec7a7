// Streaming zlib inflation into one contiguous buffer, for the records of
// Game Maker 8.x projects: each resource is one zlib stream whose inflated
// bytes are then read field by field, so they must lie in one piece.
//
// The buffer grows only as far as the stream really produces (doubling, with
// realloc, so large buffers move without a copy where the system allows), and
// no allocation is sized from a length read in the file. It is kept for the
// next record, so a walk over thousands of records allocates a few times only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>

#include <zlib.h>

#include "reader/inflater.h"

namespace tarnwick {

class RecordInflater {
public:
    using Result = Inflater::Result;  // the same four outcomes as the chunked inflater

    RecordInflater() = default;
    ~RecordInflater();
    RecordInflater(const RecordInflater&) = delete;
    RecordInflater& operator=(const RecordInflater&) = delete;

    // Memory from malloc, as the buffer is.
    struct Free {
        void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
    };
    using Buffer = std::unique_ptr<std::uint8_t, Free>;

    static constexpr std::size_t NoLimit = SIZE_MAX;

    // Inflates one zlib stream (RFC 1950). After Ok, content() holds the
    // record; after any other result its content is undefined. Bytes after
    // the stream's end are ignored. beforeGrowth, when given, is told how
    // many bytes each growth of the buffer adds, before they are allocated
    // (it may wait there: a budget shared by several inflaters). With a
    // limit (the size a record states for its content), the buffer never
    // grows beyond it and inflating stops there: a content of even one byte
    // more is TooLarge.
    Result inflate(std::span<const std::uint8_t> input,
                   const std::function<void(std::size_t)>& beforeGrowth = {}, std::size_t limit = NoLimit);

    // Hands over the buffer with the last content (content().size() bytes;
    // capacityBytes() tells how large it is); the next inflate starts a new one.
    Buffer takeBuffer();
    std::size_t capacityBytes() const { return capacity; }

    // Gives the inflater a buffer of capacity bytes (from malloc) that
    // takeBuffer handed over earlier, so that the next inflate fills memory
    // already in use instead of fresh pages. The buffer it holds is freed.
    void reuse(Buffer kept, std::size_t keptCapacity);

    // The record of the last Ok inflate; valid until the next inflate. Its
    // bytes may be changed in place (pixels are reordered where they lie).
    std::span<std::uint8_t> content() { return {buffer, size}; }

    // For content inflated by other means into this inflater's buffer, so
    // that it is kept, reused, taken and counted as the inflater's own.
    // room makes the buffer at least bytes large (growing it by the same
    // doubling steps as inflate, up to limit, beforeGrowth told first; what
    // it held is not kept) and returns all of it; false when that memory
    // cannot be had. setContent then says how many of its first bytes are
    // the content.
    bool room(std::size_t bytes, std::span<std::uint8_t>& buffer,
              const std::function<void(std::size_t)>& beforeGrowth = {}, std::size_t limit = NoLimit);
    void setContent(std::size_t bytes) { size = bytes <= capacity ? bytes : capacity; }

private:
    bool grow(const std::function<void(std::size_t)>& beforeGrowth, std::size_t limit);
    Result endsAtLimit();

    z_stream stream{};
    bool streamReady = false;
    std::uint8_t* buffer = nullptr;  // malloc'd, so that it can grow with realloc
    std::size_t capacity = 0;
    std::size_t size = 0;
};

}  // namespace tarnwick
