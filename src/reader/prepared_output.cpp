#include "reader/prepared_output.h"

#include <utility>

namespace tarnwick {

std::span<const std::uint8_t> PreparedOutput::bytes() const {
    if (inflated) return {inflated.get(), inflatedSize};
    if (png.data) return png.bytes();
    return stored;
}

BlockResult encodePixels(const OutputContent& content, EncodedPng& png, BlockProblem& problem) {
    const std::span<std::uint8_t> pixels = content.bytes;
    const bool sized = content.width > 0 && content.height > 0 &&
                       static_cast<std::uint64_t>(content.width) * static_cast<std::uint64_t>(content.height) * 4 ==
                           pixels.size();
    if (!sized) {
        problem = BlockProblem::ImageSizeMismatch;
        return BlockCorrupt;
    }
    // Stored pixels are B, G, R, A; reordered where they lie, the encoder
    // needs no copy of its own.
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    switch (encodePngFromRgba(pixels, content.width, content.height, png)) {
    case PngResult::Ok: return BlockOk;
    case PngResult::TooLarge: problem = BlockProblem::ImageTooLarge; return BlockCannotWrite;
    case PngResult::OutOfMemory: problem = BlockProblem::OutOfMemory; return BlockCannotWrite;
    case PngResult::BadSize:
    case PngResult::SizeMismatch: break;  // ruled out above
    }
    problem = BlockProblem::ImageSizeMismatch;
    return BlockCorrupt;
}

PreparedOutput prepareOutput(const OutputContent& content, RecordInflater& inflater, MemoryBudget& budget,
                             std::uint64_t block) {
    PreparedOutput prepared;
    prepared.storedSize = content.bytes.size();
    switch (content.form) {
    case OutputContent::Form::Stored:
        prepared.stored = content.bytes;
        return prepared;

    case OutputContent::Form::Compressed: {
        // Every step of the buffer's growth is taken from the budget first.
        const auto grow = [&](std::size_t bytes) {
            budget.take(block, bytes);
            prepared.heldBytes += bytes;
        };
        switch (inflater.inflate(content.bytes, grow)) {
        case RecordInflater::Result::Ok: break;
        case RecordInflater::Result::DataError: prepared.problem = BlockProblem::NotZlibStream; break;
        case RecordInflater::Result::Truncated: prepared.problem = BlockProblem::StreamCutShort; break;
        case RecordInflater::Result::OutOfMemory: prepared.problem = BlockProblem::OutOfMemory; break;
        }
        if (prepared.problem != BlockProblem::None) {
            prepared.result = prepared.problem == BlockProblem::OutOfMemory ? BlockCannotWrite : BlockCorrupt;
            return prepared;
        }
        prepared.inflatedSize = inflater.content().size();
        prepared.inflated = inflater.takeBuffer();
        return prepared;
    }

    case OutputContent::Form::BgraPixels: {
        prepared.imageWidth = content.width;
        prepared.imageHeight = content.height;
        // The encoder holds a filtered copy and the compressed file at once.
        const std::uint64_t encoding = 2 * content.bytes.size();
        budget.take(block, encoding);
        prepared.result = encodePixels(content, prepared.png, prepared.problem);
        budget.give(encoding);
        if (prepared.result == BlockOk) {
            budget.take(block, prepared.png.size);
            prepared.heldBytes = prepared.png.size;
        }
        return prepared;
    }
    }
    return prepared;
}

}  // namespace tarnwick
