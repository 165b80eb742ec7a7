// The output folder: the one place where output files are made, whatever
// their content comes as, and where a failed file is removed and counted
// out the same way; a dry run and a place of a caller's own.
#include <signal.h>
#include <sys/resource.h>

#include <thread>
#include <vector>

#include "core_fixtures.h"
#include "output/output_folder.h"
#include "reader/inflater.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;

namespace {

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

// The three ways a content reaches the folder.
enum class Way { Bytes, Inflated, Streamed };

const char* nameOf(Way way) {
    switch (way) {
    case Way::Bytes: return "bytes";
    case Way::Inflated: return "inflated";
    case Way::Streamed: return "streamed";
    }
    return "";
}

// Writes content as fileName through output the way given; streamed in
// pieces of 1000 bytes.
BlockResult writeAs(Way way, OutputFolder& output, std::string_view fileName, const Bytes& content,
                    BlockReport& report) {
    switch (way) {
    case Way::Bytes: return output.write(fileName, content, report);
    case Way::Inflated: {
        Inflater inflater;
        EXPECT_EQ(inflater.inflate(fixture::zlibCompress(content, 1)), Inflater::Result::Ok);
        return output.write(fileName, inflater, report);
    }
    case Way::Streamed:
        return output.writeStreamed(fileName, [&](const OutputFolder::PieceWriter& write) {
            for (std::size_t at = 0; at < content.size(); at += 1000) {
                EXPECT_TRUE(write(std::span(content).subspan(at, std::min<std::size_t>(1000, content.size() - at))));
            }
            return BlockProblem::None;
        }, report);
    }
    return BlockCorrupt;
}

constexpr Way Ways[] = {Way::Bytes, Way::Inflated, Way::Streamed};

}  // namespace

// A file that cannot be created (a folder that does not exist, a symbolic
// link in its place, which is not followed) is reported with the system's
// reason, not counted, and leaves everything as it was.
TEST(OutputFolder, FileThatCannotBeCreated) {
    TempFolder dir;
    const Bytes outside = fixture::patternBytes(100, 17);
    ASSERT_TRUE(fixture::writeFile(dir.file("outside.txt"), outside));
    const std::string linked = dir.emptyFolder("linked");
    fs::create_symlink(dir.file("outside.txt"), fs::path(linked) / "x.bmp");
    const struct {
        const char* label;
        std::string folder;
        int error;
    } cases[] = {
        {"a missing folder", dir.file("no-such-folder"), ENOENT},
        {"a symbolic link", linked, ELOOP},
    };
    const Bytes content = fixture::patternBytes(3000, 13);
    for (const auto& c : cases) {
        for (const Way way : Ways) {
            SCOPED_TRACE(std::string(c.label) + ", " + nameOf(way));
            OutputFolder output(c.folder);
            BlockReport report;
            EXPECT_EQ(writeAs(way, output, "x.bmp", content, report), BlockCannotWrite);
            EXPECT_EQ(report.problem, BlockProblem::CannotCreate);
            EXPECT_EQ(report.systemError, c.error);
            EXPECT_EQ(report.contentSize, content.size());
            EXPECT_EQ(output.filesWritten(), 0);
        }
    }
    EXPECT_FALSE(fs::exists(dir.path / "no-such-folder"));
    EXPECT_EQ(fixture::readFile(dir.file("outside.txt")), outside);
}

// A write that fails part way (here: past the process's file size limit)
// leaves no truncated file behind and is not counted, whatever the content
// came as; one that just fits the limit is written. The next file is
// written as usual.
TEST(OutputFolder, FailedWriteRemovesThePartialFile) {
    constexpr rlim_t limit = 4096;
    const struct {
        const char* label;
        Bytes content;
        BlockResult result;
    } cases[] = {
        {"over the limit", fixture::patternBytes(limit + 1, 15), BlockCannotWrite},
        {"over the limit, in several chunks", fixture::patternBytes(3 * Inflater::ChunkSize, 16), BlockCannotWrite},
        {"exactly the limit", fixture::patternBytes(limit, 17), BlockOk},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        for (const Way way : Ways) {
            SCOPED_TRACE(std::string(c.label) + ", " + nameOf(way));
            const std::string folder = dir.emptyFolder("out");
            OutputFolder output(folder);
            const std::string path = folder + "/big.bmp";
            BlockReport report;
            BlockResult result = BlockCorrupt;
            {
                FileSizeLimit limited(limit);
                ASSERT_TRUE(limited.active);
                result = writeAs(way, output, "big.bmp", c.content, report);
            }
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(report.contentSize, c.content.size());
            if (c.result == BlockCannotWrite) {
                EXPECT_EQ(report.problem, BlockProblem::CannotWrite);
                EXPECT_EQ(report.systemError, EFBIG);
                EXPECT_FALSE(fs::exists(path));
                EXPECT_EQ(output.filesWritten(), 0);
            } else {
                EXPECT_EQ(report.problem, BlockProblem::None);
                EXPECT_EQ(fixture::readFile(path), c.content);
                EXPECT_EQ(output.filesWritten(), 1);
            }
            const std::int32_t before = output.filesWritten();
            EXPECT_EQ(writeAs(way, output, "next.bmp", {4, 5, 6}, report), BlockOk);
            EXPECT_EQ(fixture::readFile(folder + "/next.bmp"), (Bytes{4, 5, 6}));
            EXPECT_EQ(output.filesWritten(), before + 1);
        }
    }
}

// A streamed content that does not come out whole leaves no file, however
// much of it was written; running out of memory is a file that could not be
// written, any other problem a corrupt one.
TEST(OutputFolder, StreamedContentThatFailsLeavesNoFile) {
    TempFolder dir;
    const std::string folder = dir.emptyFolder("out");
    OutputFolder output(folder);
    for (const BlockProblem problem : {BlockProblem::NotBitmap, BlockProblem::OutOfMemory}) {
        SCOPED_TRACE(static_cast<int>(problem));
        BlockReport report;
        const BlockResult result =
            output.writeStreamed("image.bmp", [&](const OutputFolder::PieceWriter& write) {
                write(fixture::patternBytes(5000, 3));
                return problem;
            }, report);
        EXPECT_EQ(result, problem == BlockProblem::OutOfMemory ? BlockCannotWrite : BlockCorrupt);
        EXPECT_EQ(report.problem, problem);
        EXPECT_EQ(report.contentSize, 5000u);
    }
    EXPECT_TRUE(readFiles(folder).empty());
    EXPECT_EQ(output.filesWritten(), 0);
}

TEST(OutputFolder, ExistingFileIsReplaced) {
    TempFolder dir;
    const std::string folder = dir.emptyFolder("out");
    OutputFolder output(folder);
    for (const Way way : Ways) {
        SCOPED_TRACE(nameOf(way));
        ASSERT_TRUE(fixture::writeFile(folder + "/x.bmp", fixture::patternBytes(5000, 14)));
        BlockReport report;
        EXPECT_EQ(writeAs(way, output, "x.bmp", {9, 8, 7}, report), BlockOk);
        EXPECT_EQ(fixture::readFile(folder + "/x.bmp"), (Bytes{9, 8, 7}));
    }
    EXPECT_EQ(output.filesWritten(), 3);
}

// One separator between folder and name, even when the folder ends in one.
TEST(OutputFolder, OneSeparatorIsAdded) {
    TempFolder dir;
    const std::string folder = dir.emptyFolder("out");
    OutputFolder output(folder + "/");
    BlockReport report;
    EXPECT_EQ(output.write("x.ico", Bytes{1}, report), BlockOk);
    EXPECT_EQ(fixture::readFile(folder + "/x.ico"), Bytes{1});
}

// A dry run, which has no place to make files in, reads every content whole
// and counts it as written.
TEST(OutputFolder, DryRunCountsEveryContent) {
    OutputFolder output = OutputFolder::dryRun();
    EXPECT_FALSE(output.makesFiles());
    const Bytes content = fixture::patternBytes(3000, 19);
    for (const Way way : Ways) {
        SCOPED_TRACE(nameOf(way));
        BlockReport report;
        EXPECT_EQ(writeAs(way, output, "a.bmp", content, report), BlockOk);
        EXPECT_EQ(report.contentSize, content.size());
    }
    output.countUnmade();
    EXPECT_EQ(output.filesWritten(), 4);
}

namespace {

// A place of a test's own: keeps every finished file in memory, and fails
// the write of a file named "refused".
class PlaceInMemory final : public FilePlace {
public:
    class File final : public FilePlace::File {
    public:
        File(PlaceInMemory& place, std::string name) : place(place), name(std::move(name)) {}
        int write(std::span<const std::uint8_t> bytes) override {
            if (name == "refused") return ENOSPC;
            content.insert(content.end(), bytes.begin(), bytes.end());
            return 0;
        }
        int finish() override {
            place.files[name] = content;
            return 0;
        }
        void discard() override { ++place.discarded; }

    private:
        PlaceInMemory& place;
        std::string name;
        Bytes content;
    };

    std::unique_ptr<FilePlace::File> create(std::string_view name, int&) override {
        return std::make_unique<File>(*this, std::string(name));
    }

    std::map<std::string, Bytes> files;
    int discarded = 0;
};

}  // namespace

// Where the files go can be replaced: a place of the caller's own gets every
// file under its name as given (UTF-8), each whole, and a failure there is
// handled as one on disk.
TEST(OutputFolder, PlaceOfTheCallersOwn) {
    PlaceInMemory place;
    OutputFolder output(place);
    const Bytes content = fixture::patternBytes(2500, 21);
    const std::string name = "sprite_przedszko\xC5\x82\xC4\x85(0)[0].png";
    for (const Way way : Ways) {
        SCOPED_TRACE(nameOf(way));
        BlockReport report;
        EXPECT_EQ(writeAs(way, output, name, content, report), BlockOk);
        EXPECT_EQ(place.files.at(name), content);
        EXPECT_EQ(writeAs(way, output, "refused", content, report), BlockCannotWrite);
        EXPECT_EQ(report.problem, BlockProblem::CannotWrite);
        EXPECT_EQ(report.systemError, ENOSPC);
    }
    EXPECT_EQ(place.files.size(), 1u);
    EXPECT_EQ(place.discarded, 3);
    EXPECT_EQ(output.filesWritten(), 3);
}

// Threads write through one folder at once; every file is counted.
TEST(OutputFolder, ThreadsWriteThroughOneFolder) {
    TempFolder dir;
    const std::string folder = dir.emptyFolder("out");
    OutputFolder output(folder);
    constexpr int Threads = 4;
    constexpr int FilesEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&output, t] {
            for (int i = 0; i < FilesEach; ++i) {
                BlockReport report;
                output.write(std::to_string(t) + "_" + std::to_string(i), Bytes(10, static_cast<std::uint8_t>(t)),
                             report);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(output.filesWritten(), Threads * FilesEach);
    EXPECT_EQ(readFiles(folder).size(), std::size_t{Threads * FilesEach});
}
