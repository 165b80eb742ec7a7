// Large buffers and first touches of memory.
//
// Fresh memory costs a page fault per page the first time it is written: on a
// virtual machine, touching a couple of hundred megabytes of new memory in
// 4 KiB pages takes longer than inflating it. Where the system offers huge
// pages for memory a program asks for (Linux's transparent huge pages in
// "madvise" mode), one fault maps 2 MiB instead. Elsewhere these are plain
// allocations and the advice does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

// The granule in which huge pages come, and so in which memory of a
// LargeBuffer is counted once touched.
inline constexpr std::size_t HugePageSize = std::size_t{2} << 20;

// Asks that the whole 2 MiB stretches of [bytes, bytes + size), memory not
// touched yet, be backed by huge pages when first written. Only advice: where
// the system has none (or refuses), the memory stays as it was.
void adviseHugePages(void* bytes, std::size_t size);

// A buffer of a fixed capacity straight from the system, aligned to huge
// pages (adviseHugePages may then be asked for all of it). Pages cost memory
// only once written, so capacity may be generous; what was written stays in
// memory until the buffer goes, which makes a buffer kept and reused free of
// fresh page faults.
class LargeBuffer {
public:
    LargeBuffer() = default;
    // An empty buffer (capacity 0) when the memory cannot be had.
    explicit LargeBuffer(std::size_t capacity);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    std::uint8_t* data() const { return bytes; }
    std::size_t capacity() const { return room; }
    explicit operator bool() const { return bytes != nullptr; }

private:
    void release();

    std::uint8_t* bytes = nullptr;
    std::size_t room = 0;
};

}  // namespace tarnwick
