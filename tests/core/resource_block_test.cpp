// Resource blocks: a 32-bit length, then a zlib stream or stored bytes,
// taken by the reader and written to one file of an output folder.
#include <zlib.h>

#include "block_extraction.h"
#include "core_fixtures.h"
#include "reader/inflater.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;

namespace {

Bytes block(std::int32_t length, const Bytes& data) {
    Bytes bytes = le32(length);
    append(bytes, data);
    return bytes;
}

Bytes block(const Bytes& data) { return block(static_cast<std::int32_t>(data.size()), data); }

Bytes cut(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// A zlib stream whose header and trailer are intact but whose header is replaced.
Bytes withHeader(const Bytes& stream, Bytes header) {
    append(header, Bytes(stream.begin() + 2, stream.end()));
    return header;
}

// A reader over payload (readerOver), and the folder dir/out, made empty,
// that its blocks are written into.
struct BlockRun {
    BlockRun(const TempFolder& dir, const Bytes& payload)
        : reader(readerOver(dir, payload)), folder(dir.emptyFolder("out")), output(folder) {}

    BlockResult extract(bool compressed, std::string_view fileName) {
        return blocks.extract(*reader, output, compressed, fileName);
    }
    std::string path(std::string_view fileName) const { return folder + "/" + std::string(fileName); }
    const BlockReport& report() const { return blocks.report; }

    std::unique_ptr<ProjectReader> reader;
    std::string folder;
    OutputFolder output;
    fixture::BlockExtractor blocks;
};

}  // namespace

TEST(Block, StoredBlockIsWrittenAsItIs) {
    TempFolder dir;
    const Bytes content = fixture::patternBytes(300, 1);
    // Stored data that happens to be a zlib stream is still not inflated.
    const Bytes looksCompressed = fixture::zlibCompress(content);
    for (const Bytes& data : {content, looksCompressed, Bytes{0}}) {
        SCOPED_TRACE(data.size());
        Bytes payload = block(data);
        append(payload, fixture::patternBytes(9, 2));
        BlockRun run(dir, payload);
        EXPECT_EQ(run.extract(false, "various_gameicon.ico"), BlockOk);
        EXPECT_EQ(fixture::readFile(run.path("various_gameicon.ico")), data);
        EXPECT_EQ(run.output.filesWritten(), 1);
        EXPECT_EQ(run.reader->position(), Walk530 + 4 + data.size());
        EXPECT_FALSE(run.reader->failed());
        EXPECT_EQ(run.report().storedSize, data.size());
        EXPECT_EQ(run.report().contentSize, data.size());
        EXPECT_EQ(run.report().problem, BlockProblem::None);
    }
}

// The file holds exactly the inflated bytes, whatever their size: nothing,
// more than 256 times the stored length, and contents around and across the
// inflater's chunk boundaries.
TEST(Block, CompressedBlockIsInflated) {
    constexpr std::size_t chunk = Inflater::ChunkSize;
    const struct {
        const char* label;
        Bytes content;
        int level;
    } cases[] = {
        {"a small text", Bytes{'h', 'e', 'l', 'l', 'o'}, 6},
        {"a bitmap", fixture::makeBmp(17, 9, [](int x, int y) { return static_cast<std::uint32_t>(x * 977 + y); }), 9},
        {"nothing", Bytes{}, 6},
        {"nothing, stored deflate", Bytes{}, 0},
        {"a megabyte of zeros", Bytes(1'000'000, 0), 9},
        {"one byte short of a chunk", fixture::patternBytes(chunk - 1, 3), 1},
        {"exactly one chunk", fixture::patternBytes(chunk, 4), 1},
        {"exactly one chunk of zeros", Bytes(chunk, 0), 9},
        {"one byte over a chunk", fixture::patternBytes(chunk + 1, 5), 0},
        {"three chunks and a bit", Bytes(3 * chunk + 17, 0x41), 6},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes stream = fixture::zlibCompress(c.content, c.level);
        BlockRun run(dir, block(stream));
        EXPECT_EQ(run.extract(true, "sprite_x(0)[0].bmp"), BlockOk);
        EXPECT_TRUE(fixture::readFile(run.path("sprite_x(0)[0].bmp")) == c.content);
        EXPECT_TRUE(fs::exists(run.path("sprite_x(0)[0].bmp")));
        EXPECT_EQ(run.output.filesWritten(), 1);
        EXPECT_EQ(run.report().contentSize, c.content.size());
        EXPECT_EQ(run.reader->position(), run.reader->fileLength);
        EXPECT_FALSE(run.reader->failed());
    }
}

TEST(Block, ExpansionBeyondTwoHundredFiftySixTimes) {
    // Deflate cannot expand more than about 1032 times, so this is as far as
    // a real stream goes; it is written like any other.
    const Bytes content(4'000'000, 7);
    const Bytes stream = fixture::zlibCompress(content, 9);
    ASSERT_GT(content.size(), 900 * stream.size());
    TempFolder dir;
    BlockRun run(dir, block(stream));
    EXPECT_EQ(run.extract(true, "background_big[0].bmp"), BlockOk);
    EXPECT_TRUE(fixture::readFile(run.path("background_big[0].bmp")) == content);
}

// Bytes after the end of the stream but within the block are ignored.
TEST(Block, BytesAfterTheStreamAreIgnored) {
    const Bytes content = fixture::patternBytes(1000, 8);
    Bytes data = fixture::zlibCompress(content);
    append(data, fixture::patternBytes(50, 9));
    Bytes payload = block(data);
    appendLe32(payload, 0x01020304);
    TempFolder dir;
    BlockRun run(dir, payload);
    EXPECT_EQ(run.extract(true, "a.bmp"), BlockOk);
    EXPECT_EQ(fixture::readFile(run.path("a.bmp")), content);
    std::int32_t next = 0;
    run.reader->readInt32(next);
    EXPECT_EQ(next, 0x01020304);
}

// Data that does not inflate whole: BlockCorrupt, no file (an old file of
// that name stays as it was), the position past the block, the reader usable.
TEST(Block, DataThatDoesNotInflateIsCorrupt) {
    const Bytes content = fixture::patternBytes(5000, 10);
    const Bytes stream = fixture::zlibCompress(content);
    Bytes wrongChecksum = stream;
    wrongChecksum.back() ^= 1;
    const struct {
        const char* label;
        Bytes data;
        BlockProblem problem;
    } cases[] = {
        {"not a zlib stream", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, BlockProblem::NotZlibStream},
        {"bad header check", withHeader(stream, {0x78, 0x9D}), BlockProblem::NotZlibStream},
        {"preset dictionary", withHeader(stream, {0x78, 0xBB, 0, 0, 0, 1}), BlockProblem::NotZlibStream},
        {"wrong Adler-32", wrongChecksum, BlockProblem::NotZlibStream},
        {"cut inside the checksum", cut(stream, stream.size() - 1), BlockProblem::StreamCutShort},
        {"checksum missing", cut(stream, stream.size() - 4), BlockProblem::StreamCutShort},
        {"cut in half", cut(stream, stream.size() / 2), BlockProblem::StreamCutShort},
        {"header only", cut(stream, 2), BlockProblem::StreamCutShort},
        {"one byte", cut(stream, 1), BlockProblem::StreamCutShort},
    };
    TempFolder dir;
    const Bytes oldContent = {'o', 'l', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes payload = block(c.data);
        append(payload, block(fixture::zlibCompress({1, 2, 3})));
        BlockRun run(dir, payload);
        ASSERT_TRUE(fixture::writeFile(run.path("old.bmp"), oldContent));
        EXPECT_EQ(run.extract(true, "old.bmp"), BlockCorrupt);
        EXPECT_EQ(run.report().problem, c.problem);
        EXPECT_EQ(run.reader->position(), Walk530 + 4 + c.data.size());
        EXPECT_FALSE(run.reader->failed());
        EXPECT_EQ(run.output.filesWritten(), 0);
        EXPECT_EQ(readFiles(run.folder), (std::map<std::string, Bytes>{{"old.bmp", oldContent}}));
        // The reader goes on with the next block.
        EXPECT_EQ(run.extract(true, "next.bmp"), BlockOk);
        EXPECT_EQ(fixture::readFile(run.path("next.bmp")), (Bytes{1, 2, 3}));
    }
}

TEST(Block, CorruptBlockMovesPastItself) {
    const Bytes data = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    Bytes payload = block(data);
    appendLe32(payload, 4321);
    TempFolder dir;
    BlockRun run(dir, payload);
    EXPECT_EQ(run.extract(true, "x.bmp"), BlockCorrupt);
    EXPECT_EQ(run.reader->position(), Walk530 + 4 + data.size());
    std::int32_t next = 0;
    run.reader->readInt32(next);
    EXPECT_EQ(next, 4321);
}

// A length that is unreadable, 0 or past the end: nothing is read or
// written and the position stays just behind the length field.
TEST(Block, LengthProblems) {
    const Bytes data = fixture::patternBytes(20, 11);
    const struct {
        const char* label;
        Bytes payload;
        std::uint32_t position;  // from the walk's start
        bool failed;
        BlockProblem problem;
    } cases[] = {
        {"length 0", block(0, data), 4, false, BlockProblem::LengthZero},
        {"one byte past the end", block(21, data), 4, true, BlockProblem::LengthPastEnd},
        {"far past the end", block(1'000'000, data), 4, true, BlockProblem::LengthPastEnd},
        {"negative", block(-1, data), 4, true, BlockProblem::LengthPastEnd},
        {"the smallest length", block(INT32_MIN, data), 4, true, BlockProblem::LengthPastEnd},
        {"length cut short", Bytes{5, 0, 0}, 3, true, BlockProblem::LengthUnreadable},
        {"nothing left", Bytes{}, 0, true, BlockProblem::LengthUnreadable},
    };
    TempFolder dir;
    for (const bool compressed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (compressed ? ", compressed" : ", stored"));
            BlockRun run(dir, c.payload);
            EXPECT_EQ(run.extract(compressed, "x.bmp"), BlockCorrupt);
            EXPECT_EQ(run.reader->position(), Walk530 + c.position);
            EXPECT_EQ(run.reader->failed(), c.failed);
            EXPECT_EQ(run.report().problem, c.problem);
            EXPECT_EQ(run.output.filesWritten(), 0);
            EXPECT_TRUE(readFiles(run.folder).empty());
        }
    }
}

TEST(Block, FailedReaderReadsNoBlock) {
    TempFolder dir;
    BlockRun run(dir, block(fixture::zlibCompress({1, 2})));
    run.reader->skip(-1000);
    ASSERT_TRUE(run.reader->failed());
    EXPECT_EQ(run.extract(true, "x.bmp"), BlockCorrupt);
    EXPECT_EQ(run.report().problem, BlockProblem::LengthUnreadable);
    EXPECT_EQ(run.reader->position(), Walk530);
    EXPECT_TRUE(readFiles(run.folder).empty());
}

// A length equal to the bytes that follow is used, and leaves the position at the end.
TEST(Block, LengthEqualToTheRest) {
    const Bytes content = fixture::patternBytes(64, 12);
    TempFolder dir;
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        BlockRun run(dir, block(compressed ? fixture::zlibCompress(content) : content));
        EXPECT_EQ(run.extract(compressed, "x.bmp"), BlockOk);
        EXPECT_EQ(fixture::readFile(run.path("x.bmp")), content);
        EXPECT_EQ(run.reader->position(), run.reader->fileLength);
        EXPECT_FALSE(run.reader->failed());
    }
}

// One reader inflates block after block: a large content must not leak into
// the smaller ones after it, nor a failed stream into the next.
TEST(Block, SuccessiveBlocksAreIndependent) {
    const Bytes large = fixture::patternBytes(2 * Inflater::ChunkSize + 5, 20);
    const Bytes small = {1, 2, 3, 4};
    const Bytes stream = fixture::zlibCompress(small);
    Bytes payload = block(fixture::zlibCompress(large, 1));
    append(payload, block(stream));
    append(payload, block(cut(stream, stream.size() - 2)));
    append(payload, block(fixture::zlibCompress({})));
    append(payload, block(stream));
    TempFolder dir;
    BlockRun run(dir, payload);
    EXPECT_EQ(run.extract(true, "1.bmp"), BlockOk);
    EXPECT_EQ(run.extract(true, "2.bmp"), BlockOk);
    EXPECT_EQ(run.extract(true, "3.bmp"), BlockCorrupt);
    EXPECT_EQ(run.extract(true, "4.bmp"), BlockOk);
    EXPECT_EQ(run.extract(true, "5.bmp"), BlockOk);
    EXPECT_EQ(run.reader->position(), run.reader->fileLength);
    EXPECT_EQ(run.output.filesWritten(), 4);
    const auto files = readFiles(run.folder);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_TRUE(files.at("1.bmp") == large);
    EXPECT_EQ(files.at("2.bmp"), small);
    EXPECT_EQ(files.at("4.bmp"), Bytes{});
    EXPECT_EQ(files.at("5.bmp"), small);
}
