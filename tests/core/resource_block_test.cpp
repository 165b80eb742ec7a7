// Resource blocks: a 32-bit length, then a zlib stream or stored bytes,
// written to one file in the output folder.
#include <signal.h>
#include <sys/resource.h>

#include <zlib.h>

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

// Lowers the file size limit of this process for one scope, so that a write
// past it fails with EFBIG (SIGXFSZ is ignored meanwhile). This provokes a
// failed write on an ordinary file in a temporary folder.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

}  // namespace

TEST(Block, StoredBlockIsWrittenAsItIs) {
    TempDir dir;
    const Bytes content = fixture::patternBytes(300, 1);
    // Stored data that happens to be a zlib stream is still not inflated.
    const Bytes looksCompressed = fixture::zlibCompress(content);
    for (const Bytes& data : {content, looksCompressed, Bytes{0}}) {
        SCOPED_TRACE(data.size());
        Bytes payload = block(data);
        append(payload, fixture::patternBytes(9, 2));
        auto reader = readerOver(dir, payload);
        EXPECT_EQ(reader->extractBlock(false, "various_gameicon.ico"), BlockOk);
        EXPECT_EQ(fixture::readFile(reader->outputPathFor("various_gameicon.ico")), data);
        EXPECT_EQ(reader->filesWritten, 1);
        EXPECT_EQ(reader->position(), Walk530 + 4 + data.size());
        EXPECT_FALSE(reader->failed());
        EXPECT_EQ(reader->lastBlock.storedSize, data.size());
        EXPECT_EQ(reader->lastBlock.contentSize, data.size());
        EXPECT_EQ(reader->lastBlock.problem, BlockProblem::None);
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
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes stream = fixture::zlibCompress(c.content, c.level);
        auto reader = readerOver(dir, block(stream));
        EXPECT_EQ(reader->extractBlock(true, "sprite_x(0)[0].bmp"), BlockOk);
        EXPECT_TRUE(fixture::readFile(reader->outputPathFor("sprite_x(0)[0].bmp")) == c.content);
        EXPECT_TRUE(fs::exists(reader->outputPathFor("sprite_x(0)[0].bmp")));
        EXPECT_EQ(reader->filesWritten, 1);
        EXPECT_EQ(reader->lastBlock.contentSize, c.content.size());
        EXPECT_EQ(reader->position(), reader->fileLength);
        EXPECT_FALSE(reader->failed());
    }
}

TEST(Block, ExpansionBeyondTwoHundredFiftySixTimes) {
    // Deflate cannot expand more than about 1032 times, so this is as far as
    // a real stream goes; it is written like any other.
    const Bytes content(4'000'000, 7);
    const Bytes stream = fixture::zlibCompress(content, 9);
    ASSERT_GT(content.size(), 900 * stream.size());
    TempDir dir;
    auto reader = readerOver(dir, block(stream));
    EXPECT_EQ(reader->extractBlock(true, "background_big[0].bmp"), BlockOk);
    EXPECT_TRUE(fixture::readFile(reader->outputPathFor("background_big[0].bmp")) == content);
}

// Bytes after the end of the stream but within the block are ignored.
TEST(Block, BytesAfterTheStreamAreIgnored) {
    const Bytes content = fixture::patternBytes(1000, 8);
    Bytes data = fixture::zlibCompress(content);
    append(data, fixture::patternBytes(50, 9));
    Bytes payload = block(data);
    put32(payload, 0x01020304);
    TempDir dir;
    auto reader = readerOver(dir, payload);
    EXPECT_EQ(reader->extractBlock(true, "a.bmp"), BlockOk);
    EXPECT_EQ(fixture::readFile(reader->outputPathFor("a.bmp")), content);
    std::int32_t next = 0;
    reader->readInt32(next);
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
    TempDir dir;
    const Bytes oldContent = {'o', 'l', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes payload = block(c.data);
        append(payload, block(fixture::zlibCompress({1, 2, 3})));
        auto reader = readerOver(dir, payload);
        ASSERT_TRUE(fixture::writeFile(reader->outputPathFor("old.bmp"), oldContent));
        EXPECT_EQ(reader->extractBlock(true, "old.bmp"), BlockCorrupt);
        EXPECT_EQ(reader->lastBlock.problem, c.problem);
        EXPECT_EQ(reader->position(), Walk530 + 4 + c.data.size());
        EXPECT_FALSE(reader->failed());
        EXPECT_EQ(reader->filesWritten, 0);
        EXPECT_EQ(readFiles(reader->outputFolder), (std::map<std::string, Bytes>{{"old.bmp", oldContent}}));
        // The reader goes on with the next block.
        EXPECT_EQ(reader->extractBlock(true, "next.bmp"), BlockOk);
        EXPECT_EQ(fixture::readFile(reader->outputPathFor("next.bmp")), (Bytes{1, 2, 3}));
    }
}

TEST(Block, CorruptBlockMovesPastItself) {
    const Bytes data = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    Bytes payload = block(data);
    put32(payload, 4321);
    TempDir dir;
    auto reader = readerOver(dir, payload);
    EXPECT_EQ(reader->extractBlock(true, "x.bmp"), BlockCorrupt);
    EXPECT_EQ(reader->position(), Walk530 + 4 + data.size());
    std::int32_t next = 0;
    reader->readInt32(next);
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
    TempDir dir;
    for (const bool compressed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (compressed ? ", compressed" : ", stored"));
            auto reader = readerOver(dir, c.payload);
            EXPECT_EQ(reader->extractBlock(compressed, "x.bmp"), BlockCorrupt);
            EXPECT_EQ(reader->position(), Walk530 + c.position);
            EXPECT_EQ(reader->failed(), c.failed);
            EXPECT_EQ(reader->lastBlock.problem, c.problem);
            EXPECT_EQ(reader->filesWritten, 0);
            EXPECT_TRUE(readFiles(reader->outputFolder).empty());
        }
    }
}

TEST(Block, FailedReaderReadsNoBlock) {
    TempDir dir;
    auto reader = readerOver(dir, block(fixture::zlibCompress({1, 2})));
    reader->skip(-1000);
    ASSERT_TRUE(reader->failed());
    EXPECT_EQ(reader->extractBlock(true, "x.bmp"), BlockCorrupt);
    EXPECT_EQ(reader->lastBlock.problem, BlockProblem::LengthUnreadable);
    EXPECT_EQ(reader->position(), Walk530);
    EXPECT_TRUE(readFiles(reader->outputFolder).empty());
}

// A length equal to the bytes that follow is used, and leaves the position at the end.
TEST(Block, LengthEqualToTheRest) {
    const Bytes content = fixture::patternBytes(64, 12);
    TempDir dir;
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        auto reader = readerOver(dir, block(compressed ? fixture::zlibCompress(content) : content));
        EXPECT_EQ(reader->extractBlock(compressed, "x.bmp"), BlockOk);
        EXPECT_EQ(fixture::readFile(reader->outputPathFor("x.bmp")), content);
        EXPECT_EQ(reader->position(), reader->fileLength);
        EXPECT_FALSE(reader->failed());
    }
}

TEST(Block, MissingOutputFolderCannotBeWritten) {
    const Bytes content = fixture::patternBytes(64, 13);
    TempDir dir;
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        const Bytes data = compressed ? fixture::zlibCompress(content) : content;
        auto reader = readerOver(dir, block(data));
        reader->outputFolder = dir.file("no-such-folder");
        EXPECT_EQ(reader->extractBlock(compressed, "x.bmp"), BlockCannotWrite);
        EXPECT_EQ(reader->lastBlock.problem, BlockProblem::CannotCreate);
        EXPECT_EQ(reader->lastBlock.systemError, ENOENT);
        EXPECT_EQ(reader->position(), Walk530 + 4 + data.size());
        EXPECT_FALSE(reader->failed());
        EXPECT_EQ(reader->filesWritten, 0);
        EXPECT_FALSE(fs::exists(dir.path / "no-such-folder"));
    }
}

TEST(Block, ExistingFileIsReplaced) {
    const Bytes content = {9, 8, 7};
    TempDir dir;
    auto reader = readerOver(dir, block(fixture::zlibCompress(content)));
    ASSERT_TRUE(fixture::writeFile(reader->outputPathFor("x.bmp"), fixture::patternBytes(5000, 14)));
    EXPECT_EQ(reader->extractBlock(true, "x.bmp"), BlockOk);
    EXPECT_EQ(fixture::readFile(reader->outputPathFor("x.bmp")), content);
    EXPECT_EQ(reader->filesWritten, 1);
}

// A symbolic link planted in the output folder under an output file's name is
// not followed: the file it points to, outside the folder, stays as it was.
TEST(Block, SymbolicLinkInTheOutputFolderIsNotFollowed) {
    TempDir dir;
    const Bytes outside = fixture::patternBytes(100, 17);
    ASSERT_TRUE(fixture::writeFile(dir.file("outside.txt"), outside));
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        const Bytes data = compressed ? fixture::zlibCompress({1, 2, 3}) : Bytes{1, 2, 3};
        auto reader = readerOver(dir, block(data));
        fs::create_directories(reader->outputFolder);
        fs::remove(reader->outputPathFor("x.bmp"));
        fs::create_symlink(dir.file("outside.txt"), reader->outputPathFor("x.bmp"));
        EXPECT_EQ(reader->extractBlock(compressed, "x.bmp"), BlockCannotWrite);
        EXPECT_EQ(reader->lastBlock.problem, BlockProblem::CannotCreate);
        EXPECT_EQ(reader->lastBlock.systemError, ELOOP);
        EXPECT_EQ(reader->filesWritten, 0);
        EXPECT_EQ(fixture::readFile(dir.file("outside.txt")), outside);
    }
}

// A write that fails part way (here: past the process's file size limit)
// leaves no truncated file behind, is not counted, and the walk's position
// still moves past the block. A write that just fits the limit succeeds.
TEST(Block, FailedWriteRemovesThePartialFile) {
    constexpr rlim_t limit = 4096;
    const struct {
        const char* label;
        bool compressed;
        Bytes content;
        BlockResult result;
    } cases[] = {
        {"stored, over the limit", false, fixture::patternBytes(limit + 1, 15), BlockCannotWrite},
        {"compressed, over the limit", true, fixture::patternBytes(3 * Inflater::ChunkSize, 16), BlockCannotWrite},
        {"compressed, exactly the limit", true, fixture::patternBytes(limit, 17), BlockOk},
        {"stored, exactly the limit", false, fixture::patternBytes(limit, 18), BlockOk},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes data = c.compressed ? fixture::zlibCompress(c.content, 1) : c.content;
        Bytes payload = block(data);
        append(payload, block(fixture::zlibCompress({4, 5, 6})));
        auto reader = readerOver(dir, payload);
        const std::string path = reader->outputPathFor("big.bmp");

        BlockResult result = BlockCorrupt;
        {
            FileSizeLimit limited(limit);
            ASSERT_TRUE(limited.active);
            result = reader->extractBlock(c.compressed, "big.bmp");
        }
        EXPECT_EQ(result, c.result);
        if (c.result == BlockCannotWrite) {
            EXPECT_EQ(reader->lastBlock.problem, BlockProblem::CannotWrite);
            EXPECT_EQ(reader->lastBlock.systemError, EFBIG);
            EXPECT_FALSE(fs::exists(path));
            EXPECT_EQ(reader->filesWritten, 0);
        } else {
            EXPECT_EQ(fixture::readFile(path), c.content);
            EXPECT_EQ(reader->filesWritten, 1);
            fs::remove(path);
        }
        EXPECT_EQ(reader->position(), Walk530 + 4 + data.size());
        EXPECT_FALSE(reader->failed());

        // With the limit lifted, the next block is written as usual.
        const std::int32_t before = reader->filesWritten;
        EXPECT_EQ(reader->extractBlock(true, "next.bmp"), BlockOk);
        EXPECT_EQ(fixture::readFile(reader->outputPathFor("next.bmp")), (Bytes{4, 5, 6}));
        EXPECT_EQ(reader->filesWritten, before + 1);
    }
}

// Without writing, blocks are still inflated, checked and counted, and
// nothing is created (not even with an output folder that does not exist).
TEST(Block, DryRunCreatesNothing) {
    const Bytes content = fixture::patternBytes(3000, 19);
    Bytes payload = block(fixture::zlibCompress(content));
    append(payload, block(content));
    append(payload, block(Bytes{'b', 'a', 'd'}));
    TempDir dir;
    auto reader = readerOver(dir, payload);
    reader->writeFiles = false;
    for (const std::string& folder : {reader->outputFolder, dir.file("no-such-folder")}) {
        SCOPED_TRACE(folder);
        reader->outputFolder = folder;
        reader->memory.position = Walk530;
        reader->filesWritten = 0;
        EXPECT_EQ(reader->extractBlock(true, "a.bmp"), BlockOk);
        EXPECT_EQ(reader->lastBlock.contentSize, content.size());
        EXPECT_EQ(reader->extractBlock(false, "b.ico"), BlockOk);
        EXPECT_EQ(reader->lastBlock.contentSize, content.size());
        EXPECT_EQ(reader->extractBlock(true, "c.bmp"), BlockCorrupt);
        EXPECT_EQ(reader->lastBlock.problem, BlockProblem::NotZlibStream);
        EXPECT_EQ(reader->filesWritten, 2);
        EXPECT_EQ(reader->position(), reader->fileLength);
    }
    EXPECT_TRUE(readFiles(dir.path / "out").empty());
    EXPECT_FALSE(fs::exists(dir.path / "no-such-folder"));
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
    TempDir dir;
    auto reader = readerOver(dir, payload);
    EXPECT_EQ(reader->extractBlock(true, "1.bmp"), BlockOk);
    EXPECT_EQ(reader->extractBlock(true, "2.bmp"), BlockOk);
    EXPECT_EQ(reader->extractBlock(true, "3.bmp"), BlockCorrupt);
    EXPECT_EQ(reader->extractBlock(true, "4.bmp"), BlockOk);
    EXPECT_EQ(reader->extractBlock(true, "5.bmp"), BlockOk);
    EXPECT_EQ(reader->position(), reader->fileLength);
    EXPECT_EQ(reader->filesWritten, 4);
    const auto files = readFiles(reader->outputFolder);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_TRUE(files.at("1.bmp") == large);
    EXPECT_EQ(files.at("2.bmp"), small);
    EXPECT_EQ(files.at("4.bmp"), Bytes{});
    EXPECT_EQ(files.at("5.bmp"), small);
}

// One separator between folder and name, even when the folder ends in one.
TEST(Block, OutputPath) {
    TempDir dir;
    ProjectReader reader;
    reader.outputFolder = "some/folder";
    EXPECT_EQ(reader.outputPathFor("x.bmp"), "some/folder/x.bmp");

    auto opened = readerOver(dir, block(Bytes{1}));
    opened->outputFolder += "/";
    EXPECT_EQ(opened->outputPathFor("x.ico"), (dir.path / "out").string() + "//x.ico");
    EXPECT_EQ(opened->extractBlock(false, "x.ico"), BlockOk);
    EXPECT_EQ(fixture::readFile((dir.path / "out" / "x.ico").string()), Bytes{1});
}
