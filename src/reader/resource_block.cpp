// Resource blocks: a 32-bit length L, then L bytes that are either a zlib
// stream or the output file's bytes as they are; the zlib records of 8.x
// projects; and writing an output file, whatever its content.
#include <cerrno>
#include <string>

#include "platform/file_system.h"
#include "reader/project_reader.h"

namespace tarnwick {

BlockResult blockResultOf(Inflater::Result result, BlockProblem& problem) {
    switch (result) {
    case Inflater::Result::Ok: return BlockOk;
    case Inflater::Result::DataError: problem = BlockProblem::NotZlibStream; return BlockCorrupt;
    case Inflater::Result::Truncated: problem = BlockProblem::StreamCutShort; return BlockCorrupt;
    case Inflater::Result::OutOfMemory: problem = BlockProblem::OutOfMemory; return BlockCannotWrite;
    // The one content inflated with a limit is a game image's pixels, which
    // must be exactly width x height x 4 bytes.
    case Inflater::Result::TooLarge: problem = BlockProblem::ImageSizeMismatch; return BlockCorrupt;
    }
    problem = BlockProblem::NotZlibStream;
    return BlockCorrupt;
}

BlockResult ProjectReader::takeBlock(std::span<std::uint8_t>& data) {
    lastBlock = BlockReport{};
    data = {};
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
    data = {memory.bytes.get() + memory.position, stored};
    memory.position += stored;  // within the data: checked above
    return BlockOk;
}

BlockResult ProjectReader::extractBlock(bool compressed, std::string_view fileName) {
    std::span<std::uint8_t> data;
    if (const BlockResult taken = takeBlock(data); taken != BlockOk) return taken;
    if (!compressed) return writeFile(fileName, data);
    const BlockResult inflated = blockResultOf(inflater.inflate(data), lastBlock.problem);
    return inflated == BlockOk ? writeFile(fileName, inflater) : inflated;
}

BlockResult ProjectReader::writeStreamed(std::string_view fileName, std::uint32_t storedSize,
                                         const std::function<BlockProblem(const PieceWriter&)>& produce) {
    lastBlock = BlockReport{};
    lastBlock.storedSize = storedSize;
    std::uint64_t written = 0;
    // produce always reads its content to the end, whatever becomes of the
    // file: the caller reads on behind it.
    OutputFile file;
    const std::string path = writeFiles ? outputPathFor(fileName) : std::string();
    bool created = true;
    int error = 0;
    if (writeFiles && !file.create(path)) {
        created = false;
        error = errno;
    }
    const BlockProblem problem = produce([&](std::span<const std::uint8_t> piece) {
        if (error != 0) return true;  // the file has failed: the rest is dropped
        if (writeFiles && !file.write(piece)) {
            error = errno != 0 ? errno : EIO;
            return true;
        }
        written += piece.size();
        return true;
    });
    if (created && !file.close() && error == 0) error = errno != 0 ? errno : EIO;
    lastBlock.contentSize = written;
    if (error == 0 && problem == BlockProblem::None) {
        ++filesWritten;
        return BlockOk;
    }
    // A truncated file must not pass for an extracted one.
    if (writeFiles && created) std::remove(path.c_str());
    if (error != 0) {
        lastBlock.problem = created ? BlockProblem::CannotWrite : BlockProblem::CannotCreate;
        lastBlock.systemError = error;
        return BlockCannotWrite;
    }
    lastBlock.problem = problem;
    return problem == BlockProblem::OutOfMemory ? BlockCannotWrite : BlockCorrupt;
}

BlockResult ProjectReader::writeFile(std::string_view fileName, std::span<const std::uint8_t> bytes) {
    const BlockResult result = writeFileApart(fileName, bytes, lastBlock);
    if (result == BlockOk) ++filesWritten;
    return result;
}

BlockResult ProjectReader::writeFile(std::string_view fileName, const Inflater& inflated) {
    const BlockResult result = writePieces(
        fileName, inflated.size(),
        [&](OutputFile& file) {
            return inflated.forEachPiece([&](std::span<const std::uint8_t> piece) { return file.write(piece); });
        },
        lastBlock);
    if (result == BlockOk) ++filesWritten;
    return result;
}

BlockResult ProjectReader::writeFileApart(std::string_view fileName, std::span<const std::uint8_t> bytes,
                                          BlockReport& report) const {
    return writePieces(fileName, bytes.size(), [&](OutputFile& file) { return file.write(bytes); }, report);
}

template <typename WritePieces>
BlockResult ProjectReader::writePieces(std::string_view fileName, std::uint64_t size, WritePieces&& write,
                                       BlockReport& report) const {
    report.contentSize = size;
    if (!writeFiles) return BlockOk;

    const std::string path = outputPathFor(fileName);
    OutputFile file;
    if (!file.create(path, fileNamesInUtf8 ? FileNameText::Utf8 : FileNameText::SystemBytes)) {
        report.problem = BlockProblem::CannotCreate;
        report.systemError = errno;
        return BlockCannotWrite;
    }
    bool written = write(file);
    int error = written ? 0 : errno;
    if (!file.close() && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        // A truncated file must not pass for an extracted one.
        file.remove();
        report.problem = BlockProblem::CannotWrite;
        report.systemError = error;
        return BlockCannotWrite;
    }
    return BlockOk;
}

}  // namespace tarnwick
