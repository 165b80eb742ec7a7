// Inflating a zlib stream whole, in one call, into a buffer given: the fast
// way through an 8.x record, whose fields are then read where they lie
// (RecordStream::startInflated) and whose images and sounds are prepared from
// there without a copy. A stream that does not fit the buffer, or that is
// not a whole, valid zlib stream, is left to the reader's streaming
// RecordStream, which reads it field by field within what its fields hold
// and finds which field the damage lies in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct libdeflate_decompressor;

namespace tarnwick {

class WholeInflater {
public:
    enum class Result {
        Ok,        // the stream inflated whole, its checksum right: size bytes in the buffer
        TooLarge,  // its content is larger than the buffer (or the decompressor could not be had)
        NotWhole,  // not a whole, valid zlib stream: bad data, a wrong checksum, or cut short
    };

    WholeInflater() = default;
    ~WholeInflater();
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;

    // Inflates the zlib stream at the start of block into into. After Ok,
    // size is the content's length and bytesAfterStream says whether bytes
    // of the block follow the stream's end.
    Result inflate(std::span<const std::uint8_t> block, std::span<std::uint8_t> into, std::size_t& size,
                   bool& bytesAfterStream);

private:
    libdeflate_decompressor* decompressor = nullptr;  // made at the first use, kept
};

}  // namespace tarnwick
