// Resource blocks: a 32-bit length L, then L bytes that are either a zlib
// stream (an 8.x record among them) or an output file's bytes as they are.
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

}  // namespace tarnwick
