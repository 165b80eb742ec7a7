// The one place where the GameMaker Studio reader turns a data file's bytes
// into numbers: little-endian loads at absolute offsets, each checked against
// the end of the bytes before it is made. Everything else in src/gms reads
// through this class.
#pragma once

#include <cstdint>
#include <span>

#include "reader/byte_order.h"

namespace tarnwick::gms {

class DataBytes {
public:
    explicit DataBytes(std::span<const std::uint8_t> bytes) : bytes(bytes) {}

    std::uint64_t size() const { return bytes.size(); }

    // Whether the length bytes at at lie inside (64-bit arithmetic: no sum of
    // two 32-bit fields wraps).
    bool holds(std::uint64_t at, std::uint64_t length) const {
        return at <= bytes.size() && length <= bytes.size() - at;
    }

    // The loads: 0 when the value does not lie inside (callers check holds()
    // first and name the field that does not).
    std::uint8_t u8(std::uint64_t at) const { return holds(at, 1) ? bytes[at] : 0; }
    std::uint16_t u16(std::uint64_t at) const {
        return holds(at, 2) ? static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
    }
    std::uint32_t u32(std::uint64_t at) const {
        return holds(at, 4) ? static_cast<std::uint32_t>(littleEndian32(bytes.data() + at)) : 0;
    }

    // The length bytes at at, or an empty span when they do not lie inside.
    std::span<const std::uint8_t> span(std::uint64_t at, std::uint64_t length) const {
        return holds(at, length) ? bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length))
                                 : std::span<const std::uint8_t>{};
    }

private:
    std::span<const std::uint8_t> bytes;
};

}  // namespace tarnwick::gms
