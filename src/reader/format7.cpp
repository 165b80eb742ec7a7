// Game Maker 7.0 stores the body of a project encoded: behind magic and
// version come two filler counts m and n, m filler words, a seed, n filler
// words and one byte passed over; every byte from there (offset D) to the end
// is stored as forward[(plain + offset) mod 256], with the permutation derived
// from the seed. The numbers below are the format's own.
#include <cstring>

#include "reader/byte_order.h"
#include "reader/project_reader.h"

namespace tarnwick {

namespace {

constexpr std::int32_t SeedDivisor = 250;
constexpr std::int32_t SeedAddend = 6;
constexpr std::int32_t SwapModulus = 254;
constexpr std::int32_t SwapCount = 10000;
constexpr std::int32_t CheckOffset = 19;     // from D to the check value
constexpr std::int32_t CheckValue = 702;

// Signed 32-bit arithmetic that wraps, as the format's writer computed it.
std::int32_t wrapping(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFF));
}

}  // namespace

bool buildDecodeTable(std::int32_t seed, DecodeTable& table) {
    // A negative seed would send the exchanges below entry 1: refuse it.
    if (seed < 0) return false;
    std::uint8_t* forward = table.entries;
    std::uint8_t* inverse = table.entries + 256;
    std::memset(table.entries, 0, sizeof table.entries);
    for (int i = 0; i < 256; ++i) forward[i] = static_cast<std::uint8_t>(i);

    const std::int32_t a = seed % SeedDivisor + SeedAddend;
    const std::int32_t b = seed / SeedDivisor;
    for (std::int32_t i = 1; i <= SwapCount; ++i) {
        const std::int32_t j = (b + i * a) % SwapModulus;  // 0..253 for a seed of 0 or more
        std::swap(forward[j + 1], forward[j + 2]);
    }
    inverse[0] = 0;
    for (int v = 1; v < 256; ++v) inverse[forward[v]] = static_cast<std::uint8_t>(v);
    return true;
}

void decodeRegion(const DecodeTable& table, std::span<std::uint8_t> bytes, std::uint32_t firstOffset) {
    const std::uint8_t* inverse = table.inverse();
    std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    // The offset only matters modulo 256; keep it in a byte that wraps.
    auto offset = static_cast<std::uint8_t>(firstOffset);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        p[i] = static_cast<std::uint8_t>(inverse[p[i]] - offset);
        p[i + 1] = static_cast<std::uint8_t>(inverse[p[i + 1]] - static_cast<std::uint8_t>(offset + 1));
        p[i + 2] = static_cast<std::uint8_t>(inverse[p[i + 2]] - static_cast<std::uint8_t>(offset + 2));
        p[i + 3] = static_cast<std::uint8_t>(inverse[p[i + 3]] - static_cast<std::uint8_t>(offset + 3));
        offset = static_cast<std::uint8_t>(offset + 4);
    }
    for (; i < n; ++i, ++offset) p[i] = static_cast<std::uint8_t>(inverse[p[i]] - offset);
}

bool decodeFormat7(ProjectReader& reader) {
    reader.memory.position = 8;
    std::int32_t fillerBefore = 0;
    std::int32_t fillerAfter = 0;
    std::int32_t seed = 0;
    reader.readInt32(fillerBefore);
    reader.readInt32(fillerAfter);
    reader.skip(wrapping(std::int64_t{fillerBefore} * 4));
    reader.readInt32(seed);
    reader.skip(wrapping(std::int64_t{fillerAfter} * 4 + 1));
    if (reader.failed()) return false;

    DecodeTable table;
    if (!buildDecodeTable(seed, table)) return false;
    decodeRegion(table, reader.bytesAtPosition(), reader.position());

    reader.skip(CheckOffset);
    if (reader.failed()) return false;
    const std::span<const std::uint8_t> rest = reader.bytesAtPosition();
    if (rest.size() < 4) return false;
    return littleEndian32(rest.data()) == CheckValue;
}

}  // namespace tarnwick
