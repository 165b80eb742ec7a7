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
    appendLe32(plain.bytes, ProjectMagic);
    appendLe32(plain.bytes, Version701);
    appendLe32(plain.bytes, m);
    appendLe32(plain.bytes, n);
    append(plain.bytes, fixture::patternBytes(4 * static_cast<std::size_t>(fillerBefore < 0 ? m : fillerBefore), 1));
    appendLe32(plain.bytes, seed);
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

OpenResult openBytes(const TempFolder& dir, const Bytes& bytes, ProjectReader& reader) {
    const std::string path = dir.file("project.gmk");
    EXPECT_TRUE(fixture::writeFile(path, bytes));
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
    TempFolder dir;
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
    TempFolder dir;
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
    TempFolder dir;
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
    TempFolder dir;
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
    TempFolder dir;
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
    TempFolder dir;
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

// The byte table as Game Maker 7.0 derives it, for two seeds, as literal bytes
// (checked against real 7.0 projects): generated projects are encoded with our
// own table, so only literals catch a change to the derivation (the addend,
// the modulus, the number of exchanges) when no real project is at hand.
TEST(Format7, TablesOfTwoSeedsAreTheFormatsOwn) {
    struct Pinned {
        std::int32_t seed;
        std::uint8_t forward[256];
    };
    static const Pinned pinned[] = {
        {0, {
        0,   1,   2,   4,   3,   6,   5,   8,   7,  10,   9,  12,  11,  14,  13,  16,
        15,  18,  17,  20,  19,  22,  21,  24,  23,  26,  25,  28,  27,  30,  29,  32,
        31,  34,  33,  36,  35,  38,  37,  40,  39,  42,  41,  44,  43,  46,  45,  48,
        47,  50,  49,  52,  51,  54,  53,  56,  55,  58,  57,  60,  59,  62,  61,  63,
        64,  66,  65,  68,  67,  69,  70,  72,  71,  74,  73,  75,  76,  78,  77,  80,
        79,  81,  82,  84,  83,  86,  85,  87,  88,  90,  89,  92,  91,  93,  94,  96,
        95,  98,  97,  99, 100, 102, 101, 104, 103, 105, 106, 108, 107, 110, 109, 111,
        112, 114, 113, 116, 115, 117, 118, 120, 119, 122, 121, 123, 124, 126, 125, 128,
        127, 129, 130, 132, 131, 134, 133, 135, 136, 138, 137, 140, 139, 141, 142, 144,
        143, 146, 145, 147, 148, 150, 149, 152, 151, 153, 154, 156, 155, 158, 157, 159,
        160, 162, 161, 164, 163, 165, 166, 168, 167, 170, 169, 171, 172, 174, 173, 176,
        175, 177, 178, 180, 179, 182, 181, 183, 184, 186, 185, 188, 187, 189, 190, 192,
        191, 194, 193, 195, 196, 198, 197, 200, 199, 201, 202, 204, 203, 206, 205, 207,
        208, 210, 209, 212, 211, 213, 214, 216, 215, 218, 217, 219, 220, 222, 221, 224,
        223, 225, 226, 228, 227, 230, 229, 231, 232, 234, 233, 236, 235, 237, 238, 240,
        239, 242, 241, 243, 244, 246, 245, 248, 247, 249, 250, 252, 251, 254, 253, 255}},
        {123456789, {
        0, 126, 123, 130, 120, 117, 133, 114, 110, 107, 136, 104, 101, 139,  98,  94,
        143,  91,  88, 146,  85,  81, 149,  78,  75,  72, 152,  69,  65, 155,  62,  59,
        159,  56,  52, 162,  49,  46, 165,  43,  40,  36, 168,  33,  30, 171,  27,  24,
        175,  20,  17, 178,  14,  11,   7, 181,   4,   1, 184,   2,   3, 188,   5,   6,
        191,   8,   9, 194,  10,  12,  13, 197,  15,  16, 200,  18,  19, 204,  21,  22,
        207,  23,  25, 210,  26,  28,  29, 213,  31,  32, 216,  34,  35, 220,  37,  38,
        223,  39,  41,  42, 226,  44,  45, 229,  47,  48, 233,  50,  51, 236,  53,  54,
        239,  55,  57,  58, 242,  60,  61, 245,  63,  64, 249,  66,  67, 252,  68,  70,
        255,  71,  73,  74, 254,  76,  77, 253,  79,  80, 251,  82,  83, 250,  84,  86,
        87, 248,  89,  90, 247,  92,  93, 246,  95,  96, 244,  97,  99, 243, 100, 102,
        103, 241, 105, 106, 240, 108, 109, 238, 111, 112, 237, 113, 115, 235, 116, 118,
        119, 234, 121, 122, 232, 124, 125, 231, 127, 128, 230, 129, 131, 132, 228, 134,
        135, 227, 137, 138, 225, 140, 141, 224, 142, 144, 222, 145, 147, 148, 221, 150,
        151, 219, 153, 154, 218, 156, 157, 217, 158, 160, 215, 161, 163, 164, 214, 166,
        167, 212, 169, 170, 211, 172, 173, 209, 174, 176, 177, 208, 179, 180, 206, 182,
        183, 205, 185, 186, 203, 187, 189, 202, 190, 192, 193, 201, 195, 196, 199, 198}},
    };
    for (const Pinned& p : pinned) {
        SCOPED_TRACE(p.seed);
        DecodeTable table;
        ASSERT_TRUE(buildDecodeTable(p.seed, table));
        EXPECT_EQ(0, std::memcmp(table.forward(), p.forward, 256));
        for (int v = 0; v < 256; ++v) ASSERT_EQ(table.inverse()[p.forward[v]], v);
    }
}
