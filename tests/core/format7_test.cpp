// Game Maker 7.0 projects: the preamble, the seed's byte table, in-place
// decoding and the check value 702. Fixtures hold plain bytes and are encoded
// with the writer's inverse of the decoding.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core_fixtures.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;

namespace {

constexpr std::int32_t CheckValue = 702;

// The decoded region from D: 19 bytes, the check value, then filler; size
// bytes in all. A region cut inside the check value holds its first bytes.
Bytes decodedRegion(std::size_t size, std::int32_t check = CheckValue) {
    Bytes region = fixture::patternBytes(std::max<std::size_t>(size, 23), 701);
    const Bytes value = le32(check);
    std::copy(value.begin(), value.end(), region.begin() + 19);
    region.resize(size);
    return region;
}

struct Plain701 {
    Bytes bytes;     // as they must read after decoding
    std::uint32_t d; // where decoding starts
};

// Magic, 701, the counts m and n, fillerBefore words, the seed, fillerAfter
// words, one byte passed over, then region. The filler word counts are m and
// n unless given: a count whose 4 * count wraps stands before fewer words.
Plain701 layOut701(std::int32_t m, std::int32_t n, std::int32_t seed, const Bytes& region,
                   std::int32_t fillerBefore = -1, std::int32_t fillerAfter = -1) {
    Plain701 plain;
    put32(plain.bytes, ProjectMagic);
    put32(plain.bytes, Version701);
    put32(plain.bytes, m);
    put32(plain.bytes, n);
    append(plain.bytes, fixture::patternBytes(4 * static_cast<std::size_t>(fillerBefore < 0 ? m : fillerBefore), 1));
    put32(plain.bytes, seed);
    append(plain.bytes, fixture::patternBytes(4 * static_cast<std::size_t>(fillerAfter < 0 ? n : fillerAfter), 2));
    plain.bytes.push_back(0xEE);  // passed over, never decoded
    plain.d = static_cast<std::uint32_t>(plain.bytes.size());
    append(plain.bytes, region);
    return plain;
}

Bytes encoded(const Plain701& plain, std::int32_t seed) {
    Bytes bytes = plain.bytes;
    fixture::encodeFormat7(bytes, plain.d, seed);
    return bytes;
}

// Puts bytes into the reader's memory as open leaves them before decoding.
void loadMemory(ProjectReader& reader, const Bytes& bytes) {
    reader.memory.bytes = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), reader.memory.bytes.get());
    reader.memory.position = 8;
    reader.memory.failed = false;
    reader.fileLength = static_cast<std::uint32_t>(bytes.size());
    reader.version = Version701;
}

Bytes memoryOf(const ProjectReader& reader) {
    return Bytes(reader.memory.bytes.get(), reader.memory.bytes.get() + reader.fileLength);
}

OpenResult openBytes(const TempDir& dir, const Bytes& bytes, ProjectReader& reader) {
    const std::string path = dir.file("project.gmk");
    EXPECT_TRUE(fixture::writeFile(path, bytes));
    reader.outputFolder = dir.path.string();
    return reader.open(path);
}

}  // namespace

// The worked examples of the positions: the check value sits 19 bytes into
// the decoded region and the walk 111 bytes into it.
TEST(Format7, PositionsOfCheckValueAndWalk) {
    const struct {
        std::int32_t m, n;
        std::uint32_t d, checkAt, walkAt;
    } cases[] = {
        {3, 5, 53, 72, 164},
        {0, 0, 21, 40, 132},
        {2, 3, 41, 60, 152},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n));
        const std::int32_t seed = 123457;
        const Plain701 plain = layOut701(c.m, c.n, seed, decodedRegion(111 + 40));
        ASSERT_EQ(plain.d, c.d);
        const Bytes stored = encoded(plain, seed);
        ASSERT_NE(stored, plain.bytes);

        ProjectReader direct;
        loadMemory(direct, stored);
        ASSERT_TRUE(decodeFormat7(direct));
        EXPECT_EQ(direct.position(), c.checkAt);
        EXPECT_FALSE(direct.failed());
        EXPECT_EQ(memoryOf(direct), plain.bytes);

        ProjectReader opened;
        ASSERT_EQ(openBytes(dir, stored, opened), OpenOk);
        EXPECT_EQ(opened.position(), c.walkAt);
        EXPECT_EQ(memoryOf(opened), plain.bytes);
        // Decoding happens in memory only; the file on disk is untouched.
        EXPECT_EQ(fixture::readFile(dir.file("project.gmk")), stored);
    }
}

// Only the bytes from D on are decoded: the preamble, including the one byte
// passed over just before D, stays as stored.
TEST(Format7, BytesBeforeTheRegionStayAsStored) {
    const std::int32_t seed = 4242;
    const Plain701 plain = layOut701(3, 5, seed, decodedRegion(200));
    const Bytes stored = encoded(plain, seed);
    ProjectReader reader;
    loadMemory(reader, stored);
    ASSERT_TRUE(decodeFormat7(reader));
    const Bytes decoded = memoryOf(reader);
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + plain.d, decoded.begin()));
    EXPECT_EQ(decoded[plain.d - 1], 0xEE);
}

// The file must reach D + 23 for the check and D + 111 for the walk.
TEST(Format7, FileLengthsAroundTheCheckValue) {
    const std::int32_t seed = 99;
    const std::uint32_t d = 21;  // m = n = 0
    const struct {
        std::uint32_t regionSize;
        bool decodes;  // decodeFormat7's answer
        OpenResult open;
    } cases[] = {
        {0, false, OpenCorrupt},   // ends exactly at D
        {1, false, OpenCorrupt},
        {19, false, OpenCorrupt},  // ends on the check value
        {20, false, OpenCorrupt},
        {21, false, OpenCorrupt},
        {22, false, OpenCorrupt},  // one byte of the check value missing
        {23, true, OpenCorrupt},   // check passes, the walk's start is missing
        {110, true, OpenCorrupt},
        {111, true, OpenOk},       // the walk starts at the very end
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE("region of " + std::to_string(c.regionSize) + " bytes");
        const Plain701 plain = layOut701(0, 0, seed, decodedRegion(c.regionSize));
        ASSERT_EQ(plain.d, d);
        const Bytes stored = encoded(plain, seed);

        ProjectReader direct;
        loadMemory(direct, stored);
        EXPECT_EQ(decodeFormat7(direct), c.decodes);

        ProjectReader opened;
        EXPECT_EQ(openBytes(dir, stored, opened), c.open);
        if (c.open == OpenOk) {
            EXPECT_EQ(opened.position(), opened.fileLength);
        }
    }
}

TEST(Format7, DamagedPreambleOrCheckIsCorrupt) {
    const std::int32_t seed = 5150;
    const auto region = decodedRegion(111 + 8);
    const auto cutTo = [](Bytes bytes, std::size_t n) {
        bytes.resize(n);
        return bytes;
    };
    const struct {
        const char* label;
        Bytes stored;
    } cases[] = {
        {"check value 701", encoded(layOut701(1, 1, seed, decodedRegion(119, 701)), seed)},
        {"check value big-endian", encoded(layOut701(1, 1, seed, decodedRegion(119, 0x02BE0000)), seed)},
        {"decoded with another seed", encoded(layOut701(1, 1, seed, region), seed + 1)},
        {"m past the end", encoded(layOut701(1000, 0, seed, region, 0), seed)},
        {"m before the start", encoded(layOut701(-6, 0, seed, region, 0), seed)},
        {"n past the end", encoded(layOut701(0, 1000, seed, region, 0, 0), seed)},
        {"ends inside n", cutTo(encoded(layOut701(0, 0, seed, region), seed), 14)},
        {"ends inside the seed", cutTo(encoded(layOut701(0, 0, seed, region), seed), 18)},
        {"ends before the byte passed over", cutTo(encoded(layOut701(0, 0, seed, region), seed), 20)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ProjectReader reader;
        EXPECT_EQ(openBytes(dir, c.stored, reader), OpenCorrupt);
    }
}

// The filler skips are 4 * m and 4 * n + 1 taken as signed 32-bit values,
// which wrap: a count of 2^30 stands before no filler word at all.
TEST(Format7, FillerCountsWrapLikeThirtyTwoBitProducts) {
    const std::int32_t seed = 777;
    TempDir dir;
    for (const auto& [m, n] : {std::pair{0x40000000, 0}, std::pair{0, 0x40000000}, std::pair{0x40000000, 0x40000000}}) {
        SCOPED_TRACE("m=" + std::to_string(m) + " n=" + std::to_string(n));
        const Plain701 plain = layOut701(m, n, seed, decodedRegion(111), 0, 0);
        ProjectReader reader;
        ASSERT_EQ(openBytes(dir, encoded(plain, seed), reader), OpenOk);
        EXPECT_EQ(reader.position(), 21u + 111u);
        EXPECT_EQ(memoryOf(reader), plain.bytes);
    }
}

// A negative seed would move the table's exchanges below entry 1: it is
// refused before anything is decoded.
TEST(Format7, NegativeSeedIsRefusedUntouched) {
    TempDir dir;
    for (const std::int32_t seed : {-1, -249, -250, -251, INT_MIN}) {
        SCOPED_TRACE(seed);
        DecodeTable table;
        EXPECT_FALSE(buildDecodeTable(seed, table));

        // Plain bytes stand in for the stored ones: nothing may change them.
        const Plain701 plain = layOut701(3, 5, seed, decodedRegion(150));
        ProjectReader direct;
        loadMemory(direct, plain.bytes);
        EXPECT_FALSE(decodeFormat7(direct));
        EXPECT_EQ(memoryOf(direct), plain.bytes);

        ProjectReader opened;
        EXPECT_EQ(openBytes(dir, plain.bytes, opened), OpenCorrupt);
    }
}

TEST(Format7, ExtremeSeedsDecode) {
    TempDir dir;
    for (const std::int32_t seed : {0, 1, 249, 250, INT_MAX}) {
        SCOPED_TRACE(seed);
        DecodeTable table;
        ASSERT_TRUE(buildDecodeTable(seed, table));
        // The forward half is a permutation that keeps 0; the other half is its inverse.
        EXPECT_EQ(table.forward()[0], 0);
        for (int v = 0; v < 256; ++v) EXPECT_EQ(table.inverse()[table.forward()[v]], v);

        const Plain701 plain = layOut701(3, 5, seed, decodedRegion(111 + 300));
        ProjectReader reader;
        ASSERT_EQ(openBytes(dir, encoded(plain, seed), reader), OpenOk);
        EXPECT_EQ(memoryOf(reader), plain.bytes);
    }
}

TEST(Format7, SeedsGiveDifferentTables) {
    DecodeTable a;
    DecodeTable b;
    ASSERT_TRUE(buildDecodeTable(1000, a));
    ASSERT_TRUE(buildDecodeTable(1001, b));
    EXPECT_NE(std::memcmp(a.forward(), b.forward(), 256), 0);
}

// A byte decodes by the table and by its absolute offset in the file: equal
// stored bytes differ after decoding by the difference of their offsets
// (mod 256), and bytes 256 apart decode alike.
TEST(Format7, DecodingDependsOnTheByteOffset) {
    DecodeTable table;
    ASSERT_TRUE(buildDecodeTable(31337, table));
    for (const std::uint32_t firstOffset : {21u, 53u, 250u, 0xFFFFFF00u}) {
        SCOPED_TRACE(firstOffset);
        Bytes region(700, 0x5A);
        decodeRegion(table, region, firstOffset);
        const auto expected0 = static_cast<std::uint8_t>(table.inverse()[0x5A] - static_cast<std::uint8_t>(firstOffset));
        EXPECT_EQ(region[0], expected0);
        for (std::size_t i = 1; i < region.size(); ++i) {
            ASSERT_EQ(static_cast<std::uint8_t>(region[0] - region[i]), static_cast<std::uint8_t>(i)) << "index " << i;
        }
        EXPECT_EQ(region[3], region[3 + 256]);
    }
}
