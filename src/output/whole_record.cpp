#include "output/whole_record.h"

#include <libdeflate.h>

namespace tarnwick {

WholeInflater::~WholeInflater() {
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
}

WholeInflater::Result WholeInflater::inflate(std::span<const std::uint8_t> block, std::span<std::uint8_t> into,
                                             std::size_t& size, bool& bytesAfterStream) {
    size = 0;
    bytesAfterStream = false;
    if (decompressor == nullptr) decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) return Result::TooLarge;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    switch (libdeflate_zlib_decompress_ex(decompressor, block.data(), block.size(), into.data(), into.size(),
                                          &consumed, &produced)) {
    case LIBDEFLATE_SUCCESS:
        size = produced;
        bytesAfterStream = consumed < block.size();
        return Result::Ok;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return Result::TooLarge;
    case LIBDEFLATE_BAD_DATA:
    case LIBDEFLATE_SHORT_OUTPUT:  // only with an exact size asked for, which is not done here
        break;
    }
    return Result::NotWhole;
}

}  // namespace tarnwick
