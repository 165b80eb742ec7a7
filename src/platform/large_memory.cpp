#include "platform/large_memory.h"

#include <cstdlib>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tarnwick {

void adviseHugePages(void* bytes, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first = (start + HugePageSize - 1) & ~std::uintptr_t{HugePageSize - 1};
    const std::uintptr_t last = (start + size) & ~std::uintptr_t{HugePageSize - 1};
    if (last <= first) return;
    // Advice only: a kernel without transparent huge pages answers EINVAL.
    static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
#else
    static_cast<void>(bytes);
    static_cast<void>(size);
#endif
}

LargeBuffer::LargeBuffer(std::size_t capacity) {
    if (capacity == 0) return;
#ifdef __linux__
    // Mapped apart from the C library's heap, so that its pages go back to
    // the system with the buffer, and aligned to huge pages by asking for
    // one more and unmapping what lies around the aligned stretch.
    const std::size_t rounded = (capacity + HugePageSize - 1) & ~(HugePageSize - 1);
    if (rounded < capacity) return;
    void* mapped = mmap(nullptr, rounded + HugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HugePageSize - 1) & ~std::uintptr_t{HugePageSize - 1};
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t end = start + rounded + HugePageSize;
    if (end > aligned + rounded) munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
    bytes = reinterpret_cast<std::uint8_t*>(aligned);
    room = rounded;
#else
    bytes = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (bytes != nullptr) room = capacity;
#endif
}

LargeBuffer::~LargeBuffer() { release(); }

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), room(std::exchange(other.room, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        release();
        bytes = std::exchange(other.bytes, nullptr);
        room = std::exchange(other.room, 0);
    }
    return *this;
}

void LargeBuffer::release() {
    if (bytes == nullptr) return;
#ifdef __linux__
    munmap(bytes, room);
#else
    std::free(bytes);
#endif
    bytes = nullptr;
    room = 0;
}

}  // namespace tarnwick
