// Opening project files and the reading operations of the project reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "core_fixtures.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;

namespace {

// One open case: the file's bytes, the result that open and openInMemory must both give, and for
// OpenOk the offset where the walk begins.
struct OpenCase {
    const char* label;
    Bytes bytes;
    OpenResult expected;
    std::uint32_t position = 0;  // where the walk begins, after OpenOk
};

// The first n bytes of bytes; n must not exceed its size.
Bytes firstBytes(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// The magic cases rely on the magic being compared byte by byte, so reversing its four bytes or
// flipping the low bit of the first must both be refused.
std::vector<OpenCase> openCases() {
    // A full header for each known version; the second argument sets the header's total length,
    // here equal to the walk's start.
    const Bytes full530 = projectHeader(Version530, Walk530);
    const Bytes full600 = projectHeader(Version600, Walk600);
    Bytes swappedMagic = full530;
    std::swap(swappedMagic[0], swappedMagic[3]);
    std::swap(swappedMagic[1], swappedMagic[2]);
    Bytes offByOneMagic = full530;
    offByOneMagic[0] ^= 1;

    // Unknown versions give OpenBadVersion even with nothing after the version, while a known
    // version with too few bytes is OpenCorrupt: a 530 header cut to the 600 length fails, a 600
    // header with 12 extra bytes still opens at Walk600, and 701 needs more than 8 bytes.
    std::vector<OpenCase> cases = {
        {"empty file", {}, OpenCorrupt},
        {"magic byte-swapped", swappedMagic, OpenCorrupt},
        {"magic off by one", offByOneMagic, OpenCorrupt},
        {"version 700", projectHeader(700, 200), OpenBadVersion},
        {"version 700 and nothing after it", projectHeader(700, 8), OpenBadVersion},
        {"version 0", projectHeader(0, 200), OpenBadVersion},
        {"version 531", projectHeader(531, 200), OpenBadVersion},
        {"version 702", projectHeader(702, 200), OpenBadVersion},
        {"version -530", projectHeader(-530, 200), OpenBadVersion},
        {"530 of exactly 124 bytes", full530, OpenOk, Walk530},
        {"530 one byte short", firstBytes(full530, Walk530 - 1), OpenCorrupt},
        {"530 only as long as a 600 header", projectHeader(Version530, Walk600), OpenCorrupt},
        {"600 of exactly 112 bytes", full600, OpenOk, Walk600},
        {"600 one byte short", firstBytes(full600, Walk600 - 1), OpenCorrupt},
        {"600 of 124 bytes", projectHeader(Version600, 124), OpenOk, Walk600},
        {"701 with nothing behind the version", projectHeader(Version701, 8), OpenCorrupt},
    };
    // Too short for the magic (1-3 bytes), or ending inside the version (4-7 bytes).
    for (std::size_t n = 1; n <= 7; ++n) cases.push_back({"cut inside the header", firstBytes(full530, n), OpenCorrupt});
    return cases;
}

}  // namespace

// Each case overwrites the same path and is opened twice, from the file and from a copy in memory;
// both must give the same result and, after OpenOk, the same length, start position and clear
// failure flag.
TEST(ReaderOpen, ResultsByContent) {
    TempFolder dir;
    for (const OpenCase& c : openCases()) {
        SCOPED_TRACE(std::string(c.label) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        const std::string path = dir.file("project");
        ASSERT_TRUE(fixture::writeFile(path, c.bytes));
        ProjectReader reader;
        EXPECT_EQ(reader.open(path), c.expected);
        // The same project handed over in memory opens the same way.
        ProjectReader inMemory;
        // openInMemory takes the buffer by unique_ptr, so each case needs its own copy of the
        // bytes.
        auto bytes = std::make_unique<std::uint8_t[]>(c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
        EXPECT_EQ(inMemory.openInMemory(std::move(bytes), c.bytes.size()), c.expected) << "in memory";
        if (c.expected == OpenOk) {
            for (const ProjectReader* opened : {&reader, &inMemory}) {
                EXPECT_EQ(opened->fileLength, c.bytes.size());
                EXPECT_EQ(opened->position(), c.position);
                EXPECT_FALSE(opened->failed());
            }
        }
    }
}

// A missing path and a folder both give OpenCannotRead; only the missing file's openError is
// checked, and it holds ENOENT.
TEST(ReaderOpen, MissingFileAndFolderCannotBeRead) {
    TempFolder dir;
    ProjectReader missing;
    EXPECT_EQ(missing.open(dir.file("no-such-project.gm6")), OpenCannotRead);
    EXPECT_EQ(missing.openError, ENOENT);

    ProjectReader folder;
    EXPECT_EQ(folder.open(dir.folder("a-folder")), OpenCannotRead);
}

// A known value follows each header, so the first readInt32 after open shows the position lands
// exactly at that version's walk start.
TEST(ReaderOpen, WalkStartsAtTheRightFieldPerVersion) {
    TempFolder dir;
    for (const auto& [version, start] : {std::pair{Version530, Walk530}, std::pair{Version600, Walk600}}) {
        Bytes bytes = projectHeader(version, start);
        appendLe32(bytes, 0x13579BDF);
        const std::string path = dir.file("project");
        ASSERT_TRUE(fixture::writeFile(path, bytes));
        ProjectReader reader;
        ASSERT_EQ(reader.open(path), OpenOk);
        EXPECT_EQ(reader.version, version);
        std::int32_t first = 0;
        reader.readInt32(first);
        EXPECT_EQ(first, 0x13579BDF) << "version " << version;
    }
}

// Lengths in the format are 32-bit: a file of 4 GiB or more is refused whole
// instead of being read in part. The file is sparse, so it costs no disk.
TEST(ReaderOpen, FileOfFourGibibytesIsCorrupt) {
    // Two sizes: exactly 2^32 bytes, the first that 32 bits cannot hold, and 200 past it;
    // ftruncate extends the written header with a hole, so only the header takes disk space.
    TempFolder dir;
    for (const std::int64_t size : {std::int64_t{1} << 32, (std::int64_t{1} << 32) + 200}) {
        SCOPED_TRACE(size);
        const std::string path = dir.file("huge.gmd");
        const Bytes header = projectHeader(Version530, Walk530);
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
        const int truncated = ::ftruncate(fd, size);
        ::close(fd);
        if (truncated != 0) GTEST_SKIP() << "this file system cannot hold a sparse file of " << size << " bytes";
        ProjectReader reader;
        EXPECT_EQ(reader.open(path), OpenCorrupt);
        fs::remove(path);
    }
}

// The copy holds what the file holds, whatever its size says: a file that
// grew or shrank after it was measured, a pipe that reports no size. The
// reported size only sizes the first buffer.
TEST(ReaderOpen, ReadsToTheEndWhateverTheReportedSize) {
    // readToEnd gets the 8 bytes already taken from the stream as start, and a reported size that
    // may be wrong; the copy it returns must be the whole file, those 8 bytes included.
    TempFolder dir;
    const Bytes project = fixture::buildProject(fixture::ProjectDescription{});
    const Bytes large = fixture::patternBytes(200'000, 7);              // more than the first buffer of an unsized file
    struct Case {
        const char* label;
        const Bytes* content;
        std::uint64_t reported;
    };
    const Case cases[] = {
        {"size as reported", &project, project.size()},
        {"grew after it was measured", &project, project.size() / 2},
        {"shrank after it was measured", &project, project.size() * 3},
        {"reports no size (pipe, /proc)", &project, 0},
        {"no size and larger than the first buffer", &large, 0},
        {"one byte reported, a lot there", &large, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("project");
        ASSERT_TRUE(fixture::writeFile(path, *c.content));
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
        ASSERT_TRUE(file);
        std::uint8_t start[8];
        // These 8 bytes are no longer in the stream, so readToEnd must put them in front of what
        // it reads.
        ASSERT_EQ(std::fread(start, 1, 8, file.get()), 8u);
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint64_t length = 0;
        ASSERT_EQ(readToEnd(file.get(), start, c.reported, bytes, length), ReadOutcome::Whole);
        ASSERT_EQ(length, c.content->size());
        EXPECT_TRUE(std::equal(c.content->begin(), c.content->end(), bytes.get()));
    }
    // A size report above the limit is refused before anything is allocated.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t length = 0;
    // With a null file and an empty start this can only pass if the size is checked before the
    // file is touched.
    EXPECT_EQ(readToEnd(nullptr, {}, LargestProject + 1, bytes, length), ReadOutcome::TooLarge);
    EXPECT_FALSE(bytes);
}

// A project that comes through a pipe (a process substitution, /dev/stdin)
// opens as the same bytes do on disk: same length, same position, same walk.
TEST(ReaderOpen, ProjectThroughAPipeOpensLikeTheFile) {
    // A 701 project with a 300000-byte sprite goes through a pipe from a second thread, because a
    // write that large would fill the pipe and block a single thread before anything reads it.
    TempFolder dir;
    fixture::ProjectDescription d;
    d.version = Version701;
    fixture::Sprite big;
    big.name = "big";
    big.subImages.resize(1);
    big.subImages[0].block.content = fixture::patternBytes(300'000, 3);  // patterns barely compress
    d.sprites = {big};
    const Bytes project = fixture::buildProject(d);
    ASSERT_GT(project.size(), std::size_t{64} << 10);  // longer than a pipe's buffer and the first guess
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < project.size()) {
            const ssize_t n = ::write(ends[1], project.data() + done, project.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    ProjectReader fromPipe;
    // The read end is reopened by its /proc path, so it goes through the same path-based open as a
    // file; open reads until the writer closes its end and end of file is seen.
    const OpenResult opened = fromPipe.open("/proc/self/fd/" + std::to_string(ends[0]));
    writer.join();
    ::close(ends[0]);
    ASSERT_EQ(opened, OpenOk);

    const std::string path = dir.file("project.gmk");
    ASSERT_TRUE(fixture::writeFile(path, project));
    ProjectReader fromFile;
    ASSERT_EQ(fromFile.open(path), OpenOk);
    EXPECT_EQ(fromPipe.fileLength, project.size());
    EXPECT_EQ(fromPipe.position(), fromFile.position());
    // The whole buffer is compared with the copy read from disk, not only its length.
    EXPECT_TRUE(std::equal(fromFile.memory.bytes.get(), fromFile.memory.bytes.get() + fromFile.fileLength,
                           fromPipe.memory.bytes.get()));
}

// 78 56 34 12 is read low byte first as 0x12345678, and FE FF FF FF as the signed -2; two 4-byte
// reads end exactly at fileLength without failing.
TEST(ReaderInt32, ReadsLittleEndianAndMoves) {
    TempFolder dir;
    Bytes payload = {0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF};
    auto reader = readerOver(dir, payload);
    std::int32_t a = 0;
    std::int32_t b = 0;
    reader->readInt32(a);
    reader->readInt32(b);
    EXPECT_EQ(a, 0x12345678);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(reader->position(), reader->fileLength);
    EXPECT_FALSE(reader->failed());
}

// Fewer than 4 bytes left: they replace the low-order bytes, the rest of the
// variable stays, the position moves to the end and the reader fails.
TEST(ReaderInt32, PartialReadFillsLowBytes) {
    // With AB CD left, for example, the two low bytes of 0x11223344 become CD AB and the high
    // 0x1122 stays, giving 0x1122CDAB; with nothing left the value is untouched.
    TempFolder dir;
    const struct {
        Bytes left;
        std::int32_t expected;
    } cases[] = {
        {{}, 0x11223344},
        {{0xAB}, 0x112233AB},
        {{0xAB, 0xCD}, 0x1122CDAB},
        {{0xAB, 0xCD, 0xEF}, 0x11EFCDAB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left.size());
        auto reader = readerOver(dir, c.left);
        std::int32_t value = 0x11223344;
        reader->readInt32(value);
        EXPECT_EQ(value, c.expected);
        EXPECT_TRUE(reader->failed());
        EXPECT_EQ(reader->position(), reader->fileLength);
    }
}

// Once failed, nothing reads, nothing moves and nothing clears the flag.
TEST(ReaderFailedFlag, LastsThroughEveryOperation) {
    // The failed skip leaves the position at the walk's start; every later call, skip(0) and a
    // backward skip included, must leave both the value and the position alone.
    TempFolder dir;
    Bytes payload = le32(5);
    append(payload, le32(7));
    auto reader = readerOver(dir, payload);
    reader->skip(100);  // past the end: fails here
    ASSERT_TRUE(reader->failed());
    const std::uint32_t where = reader->position();
    EXPECT_EQ(where, Walk530);

    std::int32_t value = -99;
    reader->readInt32(value);
    EXPECT_EQ(value, -99);
    reader->skip(0);
    reader->skip(-4);
    reader->skip(4);
    EXPECT_EQ(reader->readString(), "");
    reader->skipBlob();
    EXPECT_EQ(reader->position(), where);
    EXPECT_TRUE(reader->failed());
}

// Skips are relative and may go back into the header down to offset 0; a move that would leave
// 0..fileLength fails and keeps the position where it began, and INT_MAX and INT_MIN must fail too
// rather than wrap to a valid offset.
TEST(ReaderSkip, BoundsAreTheStartAndTheEnd) {
    TempFolder dir;
    const Bytes payload = fixture::patternBytes(10, 3);
    const std::uint32_t length = Walk530 + 10;
    const struct {
        const char* label;
        std::vector<std::int32_t> moves;
        std::uint32_t position;
        bool failed;
    } cases[] = {
        {"to exactly the end", {10}, length, false},
        {"one byte past the end", {11}, Walk530, true},
        {"to the end, then one more", {10, 1}, length, true},
        {"back to offset 0", {-static_cast<std::int32_t>(Walk530)}, 0, false},
        {"one byte before offset 0", {-static_cast<std::int32_t>(Walk530) - 1}, Walk530, true},
        {"backwards and forwards", {-20, 15, 5}, Walk530, false},
        {"the largest count", {INT_MAX}, Walk530, true},
        {"the smallest count", {INT_MIN}, Walk530, true},
        {"failure stays after a valid move", {11, -4}, Walk530, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto reader = readerOver(dir, payload);
        for (std::int32_t n : c.moves) reader->skip(n);
        EXPECT_EQ(reader->position(), c.position);
        EXPECT_EQ(reader->failed(), c.failed);
    }
}

// The 4-byte length is taken as unsigned, so -1 is huge. A length above fileLength (the whole
// file, not what remains) counts as empty, with no failure. Otherwise the text stops at the first
// zero byte while the position moves the full length, up to the end. Example: length 100 over 6
// stored bytes gives fileLength 124 + 10 = 134, and since 100 ≤ 134, "abcdef" is read, 10 bytes
// are consumed and the reader fails.
TEST(ReaderString, LengthsAndZeroBytes) {
    TempFolder dir;
    const auto lengthThen = [](std::int32_t length, std::string_view stored) {
        Bytes bytes = le32(length);
        appendText(bytes, stored);
        return bytes;
    };
    // fileLength is 124 plus the payload's size in every case.
    const struct {
        const char* label;
        Bytes payload;
        std::string text;
        std::uint32_t consumed;
        bool failed;
    } cases[] = {
        {"plain text", lengthThen(5, "hello!!"), "hello", 9, false},
        {"length 0", lengthThen(0, "abc"), "", 4, false},
        {"zero byte in the middle", lengthThen(5, std::string_view("ab\0cd!", 6)), "ab", 9, false},
        {"zero byte first", lengthThen(3, std::string_view("\0bc", 3)), "", 7, false},
        {"length above fileLength", lengthThen(1000, "abc"), "", 4, false},
        {"length just above fileLength", lengthThen(Walk530 + 7 + 1, "abc"), "", 4, false},
        {"negative length, taken as unsigned", lengthThen(-1, "abc"), "", 4, false},
        {"length within fileLength that runs past the end", lengthThen(100, "abcdef"), "abcdef", 10, true},
        {"runs past the end, zero byte inside", lengthThen(100, std::string_view("ab\0cd", 5)), "ab", 9, true},
        {"length equal to fileLength", lengthThen(Walk530 + 7, "abc"), "abc", 7, true},
        {"length one more than what remains", lengthThen(4, "abc"), "abc", 7, true},
        {"length cut short", Bytes{3, 0}, "", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto reader = readerOver(dir, c.payload);
        EXPECT_EQ(reader->readString(), c.text);
        EXPECT_EQ(reader->position() - Walk530, c.consumed);
        EXPECT_EQ(reader->failed(), c.failed);
    }
}

// Three texts back to back, the middle one of length 0, which consumes only its length field; the
// last ends exactly at fileLength.
TEST(ReaderString, ConsecutiveTexts) {
    TempFolder dir;
    Bytes payload = le32(3);
    appendText(payload, "one");
    appendLe32(payload, 0);
    appendLe32(payload, 5);
    appendText(payload, "three");
    auto reader = readerOver(dir, payload);
    EXPECT_EQ(reader->readString(), "one");
    EXPECT_EQ(reader->readString(), "");
    EXPECT_EQ(reader->readString(), "three");
    EXPECT_EQ(reader->position(), reader->fileLength);
    EXPECT_FALSE(reader->failed());
}

// skipBlob reads a length and moves that far; a length past the end or negative fails and leaves
// the position just behind the length field, 4 bytes in, and a cut length field moves to the end
// like a partial readInt32.
TEST(ReaderBlob, SkipsByItsOwnLength) {
    TempFolder dir;
    const auto blob = [](std::int32_t length, std::size_t stored) {
        Bytes bytes = le32(length);
        append(bytes, fixture::patternBytes(stored, 9));
        return bytes;
    };
    const struct {
        const char* label;
        Bytes payload;
        std::uint32_t position;  // from the walk's start
        bool failed;
    } cases[] = {
        {"length 6", blob(6, 10), 10, false},
        {"length 0", blob(0, 10), 4, false},
        {"to exactly the end", blob(10, 10), 14, false},
        {"one past the end: stays behind the length", blob(11, 10), 4, true},
        {"negative: damage, stays behind the length", blob(-8, 10), 4, true},
        {"length cut short", Bytes{1, 2}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto reader = readerOver(dir, c.payload);
        reader->skipBlob();
        EXPECT_EQ(reader->position(), Walk530 + c.position);
        EXPECT_EQ(reader->failed(), c.failed);
    }
}

// bytesAtPosition returns a view into the reader's own buffer from the position to the end without
// moving the position; at the end it is empty.
TEST(ReaderBytesAtPosition, ViewsTheRestInPlace) {
    TempFolder dir;
    const Bytes payload = {1, 2, 3, 4, 5};
    auto reader = readerOver(dir, payload);
    reader->skip(2);
    const auto rest = reader->bytesAtPosition();
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0], 3);
    EXPECT_EQ(rest.data(), reader->memory.bytes.get() + Walk530 + 2);
    EXPECT_EQ(reader->position(), Walk530 + 2);
    reader->skip(3);
    EXPECT_TRUE(reader->bytesAtPosition().empty());
}

// peekVersion decides about a whole run before any project is opened: it
// reads the header of regular files only, and never opens a pipe (whose
// bytes the real opening would then miss, or which would block).
TEST(ReaderPeekVersion, RegularProjectFilesOnly) {
    // Any file with the right magic gives its version number, known or not (700); wrong magic, a
    // header cut inside the version, a missing path and a folder all give 0.
    TempFolder dir;
    const struct {
        const char* label;
        Bytes bytes;
        std::int32_t expected;
    } cases[] = {
        {"8.0 project", projectHeader(Version800, 200), Version800},
        {"8.1 project", projectHeader(Version810, 200), Version810},
        {"6.x project", projectHeader(Version600, 200), Version600},
        {"an unknown version", projectHeader(700, 200), 700},
        {"wrong magic", Bytes{1, 2, 3, 4, 0x20, 0x03, 0, 0}, 0},
        {"cut inside the version", firstBytes(projectHeader(Version800, 200), 6), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("project");
        ASSERT_TRUE(fixture::writeFile(path, c.bytes));
        EXPECT_EQ(peekVersion(path), c.expected);
    }
    EXPECT_EQ(peekVersion(dir.file("missing")), 0);
    EXPECT_EQ(peekVersion(dir.folder("folder")), 0);
    // A pipe holding an 8.0 header: left alone, its bytes still there for the opening.
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // One descriptor opened for reading and writing holds both ends of the FIFO, so neither the
    // open nor the write waits for a partner.
    const int end = open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // reader and writer: nothing blocks
    ASSERT_GE(end, 0);
    const Bytes header = firstBytes(projectHeader(Version800, 200), 8);
    ASSERT_EQ(write(end, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    EXPECT_EQ(peekVersion(pipe), 0);
    Bytes left(16);
    // Reading up to 16 bytes returns exactly the 8 written, so peekVersion took none of them.
    EXPECT_EQ(read(end, left.data(), left.size()), static_cast<ssize_t>(header.size()));
    left.resize(header.size());
    EXPECT_EQ(left, header);
    close(end);
}
