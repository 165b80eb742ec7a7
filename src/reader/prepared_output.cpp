/*
 * Prepares one block's output on a worker thread: stored bytes pass through, compressed bytes are
 * inflated, and stored pixels and compressed bitmaps become PNG files. What the prepared block
 * keeps is taken from the MemoryBudget under its sequence number and counted in heldBytes. Working
 * memory is taken just before the step that needs it and given back right after. Running out of
 * memory or past an encoder's limits gives BlockCannotWrite; data that cannot be read gives
 * BlockCorrupt.
 */
#include "reader/prepared_output.h"

#include <functional>
#include <utility>

namespace tarnwick {

std::span<const std::uint8_t> PreparedOutput::bytes() const {
    // The file is the first of these that is present: the inflated buffer, then the PNG, then the
    // stored span.
    if (inflated) return {inflated.get(), inflatedSize};
    if (png.data) return png.bytes();
    return stored;
}

BlockResult encodePixels(const OutputContent& content, PngDeflater& deflater, EncodedPng& png,
                         BlockProblem& problem) {
    const std::span<std::uint8_t> pixels = content.bytes;
    // The product is taken in 64 bits, where even (2^31 - 1)^2 x 4 fits; for example, 32 x 16
    // pixels need 2048 bytes.
    const bool sized = content.width > 0 && content.height > 0 &&
                       static_cast<std::uint64_t>(content.width) * static_cast<std::uint64_t>(content.height) * 4 ==
                           pixels.size();
    if (!sized) {
        problem = BlockProblem::ImageSizeMismatch;
        return BlockCorrupt;
    }
    // Stored pixels are B, G, R, A; reordered where they lie (they are the
    // record's, used once), the encoder needs no copy of its own.
    switch (encodePngFromBgraInPlace(pixels, content.width, content.height, StoredPixelsPngLevel, deflater, png)) {
    case PngResult::Ok: return BlockOk;
    case PngResult::TooLarge: problem = BlockProblem::ImageTooLarge; return BlockCannotWrite;
    case PngResult::OutOfMemory: problem = BlockProblem::OutOfMemory; return BlockCannotWrite;
    case PngResult::BadSize:
    case PngResult::SizeMismatch: break;  // ruled out above
    }
    problem = BlockProblem::ImageSizeMismatch;
    return BlockCorrupt;
}

BlockResult convertBitmap(const OutputContent& content, RecordInflater& inflater, PngDeflater& deflater,
                          EncodedPng& png, BlockProblem& problem, MemoryBudget* budget, std::uint64_t block,
                          std::uint64_t* heldBytes) {
    // Cleared first, so a failed inflation leaves no PNG from an earlier use of png.
    png = EncodedPng{};
    const auto grow = [&](std::size_t bytes) {
        budget->take(block, bytes);
        *heldBytes += bytes;
    };
    // Without a budget an empty function is passed, and nothing is added to heldBytes.
    const std::function<void(std::size_t)> beforeGrowth = budget ? std::function<void(std::size_t)>(grow) : nullptr;
    switch (inflater.inflate(content.bytes, beforeGrowth)) {
    case RecordInflater::Result::Ok: break;
    case RecordInflater::Result::DataError: problem = BlockProblem::NotZlibStream; return BlockCorrupt;
    case RecordInflater::Result::Truncated: problem = BlockProblem::StreamCutShort; return BlockCorrupt;
    case RecordInflater::Result::OutOfMemory: problem = BlockProblem::OutOfMemory; return BlockCannotWrite;
    }
    const std::span<const std::uint8_t> bmp = inflater.content();
    // Four times what bmpRgbaBytes gives is reserved for the conversion alone, and it is given
    // back whatever the conversion answers.
    const std::uint64_t conversion = 4 * bmpRgbaBytes(bmp);
    if (budget) budget->take(block, conversion);
    const BmpConversionResult converted = convertBmpToPng(bmp, content.transparency, deflater, png);
    if (budget) budget->give(conversion);
    switch (converted) {
    case BmpConversionResult::Ok: return BlockOk;
    case BmpConversionResult::OutOfMemory: problem = BlockProblem::OutOfMemory; return BlockCannotWrite;
    case BmpConversionResult::NotABmp:
    case BmpConversionResult::Truncated:
    case BmpConversionResult::BadSize:
    case BmpConversionResult::TooLarge:
    case BmpConversionResult::BadColourIndex: break;
    }
    // Never lost: the file is the BMP as stored.
    problem = BlockProblem::StoredNotConvertible;
    return BlockOk;
}

PreparedOutput prepareOutput(const OutputContent& content, RecordInflater& inflater, PngDeflater& deflater,
                             MemoryBudget& budget, std::uint64_t block) {
    PreparedOutput prepared;
    prepared.storedSize = content.bytes.size();
    switch (content.form) {
    case OutputContent::Form::Stored:
        // The span refers to the content's own bytes: nothing is taken from the budget, and
        // heldBytes stays 0.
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
            // Only running out of memory makes a file not written; bad stream data makes the block
            // corrupt. Bytes already taken while growing stay in heldBytes.
            prepared.result = prepared.problem == BlockProblem::OutOfMemory ? BlockCannotWrite : BlockCorrupt;
            return prepared;
        }
        prepared.inflatedSize = inflater.content().size();
        // The buffer leaves with the prepared block and is still counted in heldBytes.
        prepared.inflated = inflater.takeBuffer();
        return prepared;
    }

    case OutputContent::Form::BgraPixels: {
        prepared.imageWidth = content.width;
        prepared.imageHeight = content.height;
        // While it runs, the encoder holds a filtered copy as large as the
        // pixels and the compressed file it grows beside it.
        const std::uint64_t encoding = 2 * content.bytes.size();
        budget.take(block, encoding);
        prepared.result = encodePixels(content, deflater, prepared.png, prepared.problem);
        budget.give(encoding);
        // Only a written PNG is held; after a refusal heldBytes stays 0.
        if (prepared.result == BlockOk) {
            budget.take(block, prepared.png.size);
            prepared.heldBytes = prepared.png.size;
        }
        return prepared;
    }

    case OutputContent::Form::Bitmap: {
        prepared.result =
            convertBitmap(content, inflater, deflater, prepared.png, prepared.problem, &budget, block,
                          &prepared.heldBytes);
        if (prepared.result != BlockOk) return prepared;
        // An unconvertible bitmap still succeeds: its inflated BMP is kept as the file, along with
        // the bytes taken for it while growing.
        if (prepared.problem == BlockProblem::StoredNotConvertible) {
            prepared.inflatedSize = inflater.content().size();
            prepared.inflated = inflater.takeBuffer();
            return prepared;
        }
        // Only the PNG is kept; the BMP's buffer is freed, not kept by the
        // worker, so that what workers hold stays within the budget.
        inflater.takeBuffer();
        // The bitmap's bytes are swapped for the PNG's: a 300000-byte BMP encoded to 20000 bytes
        // leaves heldBytes at 20000.
        budget.give(prepared.heldBytes);
        budget.take(block, prepared.png.size);
        prepared.heldBytes = prepared.png.size;
        return prepared;
    }
    }
    return prepared;
}

}  // namespace tarnwick
