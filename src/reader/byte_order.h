// Project files store every integer as 32-bit two's complement, least
// significant byte first. The one place that turns such bytes into a value.
#pragma once

#include <cstdint>

namespace tarnwick {

// The little-endian 32-bit integer at p (4 readable bytes).
inline std::int32_t littleEndian32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 |
                                     static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace tarnwick
