/*
 * Inflates a zlib stream in one libdeflate call into a RecordInflater's buffer, and falls back to
 * that inflater's streaming inflate when the one call gives no answer. WholeInflater holds one
 * decompressor, made on first use and reused by later calls. inflateInOneCall asks into for room,
 * tries the call, and on TooLarge doubles the room and inflates again from the stream's start.
 * inflateWhole runs that first and streams only when it returns nothing.
 */
#include "output/whole_record.h"

#include <algorithm>

#include <libdeflate.h>

namespace tarnwick {

WholeInflater::~WholeInflater() {
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
}

WholeInflater::Result WholeInflater::inflate(std::span<const std::uint8_t> block, std::span<std::uint8_t> into,
                                             std::size_t& size, bool& bytesAfterStream) {
    size = 0;
    bytesAfterStream = false;
    // A failed allocation leaves decompressor null, so the next call tries again.
    if (decompressor == nullptr) decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return Result::Unavailable;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    switch (libdeflate_zlib_decompress_ex(decompressor, block.data(), block.size(), into.data(), into.size(),
                                          &consumed, &produced)) {
    case LIBDEFLATE_SUCCESS:
        size = produced;
        // For example, a 100-byte block whose stream ends after 90 bytes gives true.
        bytesAfterStream = consumed < block.size();
        return Result::Ok;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return Result::TooLarge;
    case LIBDEFLATE_BAD_DATA:
    case LIBDEFLATE_SHORT_OUTPUT:  // only with an exact size asked for, which is not done here
        break;
    }
    return Result::NotWhole;
}

std::optional<RecordInflater::Result> inflateInOneCall(RecordInflater& into, WholeInflater& fast,
                                                       std::span<const std::uint8_t> input,
                                                       const std::function<void(std::size_t)>& beforeGrowth,
                                                       std::size_t limit) {
    if (input.size() > WholeInflationLargest) return std::nullopt;
    // Most images and sounds shrink to between a half and a quarter; a buffer
    // of twice the stream (rounded up by the doubling) mostly fits at once.
    std::size_t wanted = input.size() <= WholeInflationLargest / 2 ? 2 * input.size() : WholeInflationLargest;
    for (;;) {
        wanted = std::min(wanted, limit);
        std::span<std::uint8_t> buffer;
        // room may hand back more than wanted, such as a larger buffer already held, which is then
        // used whole.
        if (!into.room(wanted, buffer, beforeGrowth, limit)) return RecordInflater::Result::OutOfMemory;
        // Never more room than the limit: a content that does not fit there is too large.
        if (buffer.size() > limit) buffer = buffer.first(limit);
        std::size_t size = 0;
        bool bytesAfterStream = false;
        switch (fast.inflate(input, buffer, size, bytesAfterStream)) {
        case WholeInflater::Result::Ok: into.setContent(size); return RecordInflater::Result::Ok;
        case WholeInflater::Result::NotWhole:
        case WholeInflater::Result::Unavailable: return std::nullopt;
        case WholeInflater::Result::TooLarge: break;
        }
        // Traced with limit 30 MiB and a 10 MiB stream: 20 MiB is too small, 40 is cut to 30, and
        // too small again there is TooLarge.
        if (buffer.size() == limit) return RecordInflater::Result::TooLarge;
        if (buffer.size() >= WholeInflationLargest) return std::nullopt;
        wanted = 2 * buffer.size();
    }
}

RecordInflater::Result inflateWhole(RecordInflater& into, WholeInflater& fast, std::span<const std::uint8_t> input,
                                    const std::function<void(std::size_t)>& beforeGrowth, std::size_t limit) {
    if (const auto inflated = inflateInOneCall(into, fast, input, beforeGrowth, limit)) return *inflated;
    // Inflates again from the stream's start, with the same beforeGrowth and limit.
    return into.inflate(input, beforeGrowth, limit);
}

}  // namespace tarnwick
