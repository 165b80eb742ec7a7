// Resource blocks: a 32-bit length L, then L bytes that are either a zlib
// stream or the output file's bytes as they are.
#include <cerrno>
#include <cstdio>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "reader/project_reader.h"

namespace tarnwick {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Creates or truncates path for binary writing. On POSIX systems a symbolic
// link in its place is refused (ELOOP) rather than followed: a link planted in
// the output folder under an output file's name must not make the extraction
// write outside that folder.
std::FILE* createOutputFile(const std::string& path) {
#ifdef _WIN32
    return std::fopen(path.c_str(), "wb");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
#endif
}

}  // namespace

BlockResult ProjectReader::extractBlock(bool compressed, std::string_view fileName) {
    lastBlock = BlockReport{};
    std::int32_t length = 0;
    readInt32(length);
    if (memory.failed) {
        lastBlock.problem = BlockProblem::LengthUnreadable;
        return BlockCorrupt;
    }
    const auto stored = static_cast<std::uint32_t>(length);
    lastBlock.storedSize = stored;
    if (stored == 0) {
        lastBlock.problem = BlockProblem::LengthZero;
        return BlockCorrupt;
    }
    if (stored > fileLength - memory.position) {
        lastBlock.problem = BlockProblem::LengthPastEnd;
        fail();
        return BlockCorrupt;
    }

    // The block's data is used where it lies in memory, never copied.
    const std::span<const std::uint8_t> data(memory.bytes.get() + memory.position, stored);
    BlockResult result = BlockOk;
    if (compressed) {
        switch (inflater.inflate(data)) {
        case Inflater::Result::Ok: result = writeContent(fileName, std::nullopt); break;
        case Inflater::Result::DataError:
            lastBlock.problem = BlockProblem::NotZlibStream;
            result = BlockCorrupt;
            break;
        case Inflater::Result::Truncated:
            lastBlock.problem = BlockProblem::StreamCutShort;
            result = BlockCorrupt;
            break;
        case Inflater::Result::OutOfMemory:
            lastBlock.problem = BlockProblem::OutOfMemory;
            result = BlockCannotWrite;
            break;
        }
    } else {
        result = writeContent(fileName, data);
    }
    memory.position += stored;  // within the data: checked above
    return result;
}

// Writes the stored bytes, or without them the inflater's content.
BlockResult ProjectReader::writeContent(std::string_view fileName,
                                        std::optional<std::span<const std::uint8_t>> stored) {
    const bool inflated = !stored;
    lastBlock.contentSize = inflated ? inflater.size() : stored->size();
    if (!writeFiles) {
        ++filesWritten;
        return BlockOk;
    }

    const std::string path = outputPathFor(fileName);
    std::unique_ptr<std::FILE, FileCloser> file(createOutputFile(path));
    if (!file) {
        lastBlock.problem = BlockProblem::CannotCreate;
        lastBlock.systemError = errno;
        return BlockCannotWrite;
    }
    // The content is already whole in memory: stdio's buffer would only add a copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);

    auto writePiece = [&](std::span<const std::uint8_t> piece) {
        return std::fwrite(piece.data(), 1, piece.size(), file.get()) == piece.size();
    };
    bool written = inflated ? inflater.forEachPiece(writePiece) : writePiece(*stored);
    int error = written ? 0 : errno;
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        // A truncated file must not pass for an extracted one.
        std::remove(path.c_str());
        lastBlock.problem = BlockProblem::CannotWrite;
        lastBlock.systemError = error;
        return BlockCannotWrite;
    }
    ++filesWritten;
    return BlockOk;
}

}  // namespace tarnwick
