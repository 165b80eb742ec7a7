// Reading the fields of one inflated Game Maker 8.x record.
//
// Every read is checked against what remains of the record; a read that does
// not fit sets a failed flag that lasts, and from then on every read gives 0,
// "" or an empty span and the position stays. Lengths are checked against
// the bytes that are really there before anything is taken, so a field can
// never make the caller look outside the record. Nothing here allocates but
// the text of readString, which is at most the record's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "reader/byte_order.h"

namespace tarnwick {

class RecordCursor {
public:
    explicit RecordCursor(std::span<std::uint8_t> record) : record(record) {}

    bool failed() const { return hasFailed; }
    std::size_t remaining() const { return record.size() - position; }

    // A little-endian 32-bit integer; 0 when fewer than 4 bytes remain.
    std::int32_t readInt32() {
        if (!fits(4)) return 0;
        const std::int32_t value = littleEndian32(record.data() + position);
        position += 4;
        return value;
    }

    // Passes over n bytes.
    void skip(std::size_t n) {
        if (fits(n)) position += n;
    }

    // n bytes where they lie; an empty span when fewer remain.
    std::span<std::uint8_t> readBytes(std::size_t n) {
        if (!fits(n)) return {};
        const std::span<std::uint8_t> bytes = record.subspan(position, n);
        position += n;
        return bytes;
    }

    // A 32-bit length, then that many bytes where they lie. A negative length,
    // or one past the end, fails the cursor.
    std::span<std::uint8_t> readCounted() {
        const std::int32_t length = readInt32();
        if (length < 0) {
            hasFailed = true;
            return {};
        }
        return readBytes(static_cast<std::size_t>(length));
    }

    // A counted text. The format gives no terminator; a zero byte, which no
    // name holds, ends the text there, as it does in every other version.
    std::string readString() {
        const std::span<std::uint8_t> bytes = readCounted();
        if (bytes.empty()) return {};
        const auto* text = reinterpret_cast<const char*>(bytes.data());
        const void* zero = std::memchr(text, 0, bytes.size());
        return std::string(text, zero ? static_cast<const char*>(zero) - text : bytes.size());
    }

private:
    bool fits(std::size_t n) {
        if (hasFailed) return false;
        if (n > remaining()) {
            hasFailed = true;
            return false;
        }
        return true;
    }

    std::span<std::uint8_t> record;
    std::size_t position = 0;
    bool hasFailed = false;
};

}  // namespace tarnwick
