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
#include <functional>
#include <optional>
#include <span>

#include "reader/record_inflater.h"

struct libdeflate_decompressor;

namespace tarnwick {

class WholeInflater {
public:
    enum class Result {
        Ok,        // the stream inflated whole, its checksum right: size bytes in the buffer
        TooLarge,  // its content is larger than the buffer
        NotWhole,  // not a whole, valid zlib stream: bad data, a wrong checksum, or cut short
        Unavailable,  // the decompressor could not be had (no memory): nothing was tried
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

// Streams whose content is larger than this are left to zlib as they
// stream: a buffer of up to twice the content is then not worth what it saves.
inline constexpr std::size_t WholeInflationLargest = std::size_t{64} << 20;

// Inflates the zlib stream at the start of input in one call of fast into
// into's buffer, as into.inflate would inflate it there, in less time. The
// buffer is at least twice the stream's length (or the larger one into
// already holds); while the content does not fit, it is doubled and the
// stream inflated again, up to WholeInflationLargest. beforeGrowth is told of
// every growth of the buffer, before it, as into.inflate tells it. With a
// limit, as into.inflate with it: the buffer never grows beyond it, and a
// content larger is TooLarge.
// Returns Ok (the content in into.content()); OutOfMemory (the buffer could
// not grow); TooLarge; or, for a stream that is not whole and valid or whose
// content is larger than WholeInflationLargest, nothing: it is to be inflated
// as it streams, which also tells why a stream is refused.
std::optional<RecordInflater::Result> inflateInOneCall(RecordInflater& into, WholeInflater& fast,
                                                       std::span<const std::uint8_t> input,
                                                       const std::function<void(std::size_t)>& beforeGrowth = {},
                                                       std::size_t limit = RecordInflater::NoLimit);

// inflateInOneCall, and where it gives nothing, into.inflate: the results and
// content of into.inflate(input, beforeGrowth, limit), mostly in less time.
RecordInflater::Result inflateWhole(RecordInflater& into, WholeInflater& fast, std::span<const std::uint8_t> input,
                                    const std::function<void(std::size_t)>& beforeGrowth = {},
                                    std::size_t limit = RecordInflater::NoLimit);

}  // namespace tarnwick
