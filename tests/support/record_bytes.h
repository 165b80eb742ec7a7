// The bytes of one 8.x record (or of any part of a file laid out the same
// way) as a writer appends them: little-endian 32-bit integers, doubles,
// counted strings and raw bytes, in order. Shared by the project and game
// writers, whose records hold the same kinds of fields.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "project_writer.h"

namespace tarnwick::fixture {

class RecordBytes {
public:
    // Any value of 32 bits, signed or not (written as its low 32 bits).
    void int32(std::int64_t value) { appendLe32(bytes, static_cast<std::uint32_t>(value)); }
    void float64(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        appendLe32(bytes, static_cast<std::uint32_t>(bits));
        appendLe32(bytes, static_cast<std::uint32_t>(bits >> 32));
    }
    void raw(const Bytes& data) {
        // Grown, then copied: GCC 12 warns falsely about inserting a range it has proved empty.
        const std::size_t start = bytes.size();
        bytes.resize(start + data.size());
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
    }
    // A counted string: its length, then its bytes.
    void string(const std::string& text) {
        int32(static_cast<std::int64_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    std::size_t size() const { return bytes.size(); }

    Bytes bytes;
};

}  // namespace tarnwick::fixture
