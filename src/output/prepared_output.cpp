#include "output/prepared_output.h"

#include <functional>
#include <utility>

namespace tarnwick {

namespace {

// Encodes pixels (BgraPixels) as PNG at StoredPixelsPngLevel, first putting
// them in the order R, G, B, A where they lie: they are the record's, used
// once, so the encoder needs no copy of its own.
BlockResult encodePixels(const OutputContent& content, PngDeflater& deflater, EncodedPng& png,
                         BlockProblem& problem) {
    const std::span<std::uint8_t> pixels = content.bytes;
    const bool sized = content.width > 0 && content.height > 0 &&
                       static_cast<std::uint64_t>(content.width) * static_cast<std::uint64_t>(content.height) * 4 ==
                           pixels.size();
    if (!sized) {
        problem = BlockProblem::ImageSizeMismatch;
        return BlockCorrupt;
    }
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

// Converts a Bitmap: inflates the BMP whole with inflater (the decoder needs
// it as one span), then converts it to a PNG with the content's transparency.
// BlockOk with png holding the file; BlockOk with problem StoredNotConvertible
// and png empty when the BMP does not convert (inflater.content() is then the
// file, as stored). With a budget, every growth of the inflater's buffer and
// the conversion's peak (four times the decoded RGBA image: the image and the
// encoder's copies) are taken from it first, and the conversion's share given
// back after it.
BlockResult convertBitmap(const OutputContent& content, RecordInflater& inflater, WholeInflater& fast,
                          PngDeflater& deflater,
                          EncodedPng& png, BlockProblem& problem, MemoryBudget* budget, std::uint64_t block,
                          std::uint64_t& heldBytes) {
    png = EncodedPng{};
    const auto grow = [&](std::size_t bytes) {
        budget->take(block, bytes);
        heldBytes += bytes;
    };
    const std::function<void(std::size_t)> beforeGrowth = budget ? std::function<void(std::size_t)>(grow) : nullptr;
    if (const BlockResult inflated = blockResultOf(inflateWhole(inflater, fast, content.bytes, beforeGrowth), problem);
        inflated != BlockOk) {
        return inflated;
    }
    const std::span<const std::uint8_t> bmp = inflater.content();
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

// With a shelf, the inflater starts from a kept buffer, whose capacity the
// block then holds of the budget (its growth beyond is taken as it grows).
// A stream larger than the shelf's buffers inflates to more than they hold:
// it starts from a new buffer rather than grow a small one.
void startFromShelf(OutputTools& tools, std::size_t streamBytes, std::uint64_t& heldBytes) {
    if (tools.shelf == nullptr || streamBytes > tools.shelf->largestKept()) return;
    std::size_t capacity = 0;
    RecordInflater::Buffer kept = tools.shelf->take(capacity);
    if (!kept) return;
    heldBytes += capacity;
    tools.whole.reuse(std::move(kept), capacity);
}

// A block that could not be prepared. With a budget, the buffer it grew
// goes with its held bytes, which its writer gives back: a worker keeps no
// memory the budget does not count.
PreparedOutput failed(OutputTools& tools, const MemoryBudget* budget, PreparedOutput prepared) {
    if (budget) tools.whole.takeBuffer();
    return prepared;
}

}  // namespace

void BufferShelf::put(RecordInflater::Buffer buffer, std::size_t capacity) {
    if (!buffer) return;
    {
        std::lock_guard lock(mutex);
        if (kept.size() < mostKept && capacity <= largest && keptBytes + capacity <= mostBytes) {
            keptBytes += capacity;
            kept.push_back({std::move(buffer), capacity});
            return;
        }
    }
    buffer.reset();
    budget.give(capacity);
}

RecordInflater::Buffer BufferShelf::take(std::size_t& capacity) {
    std::lock_guard lock(mutex);
    capacity = 0;
    if (kept.empty()) return {};
    Kept last = std::move(kept.back());
    kept.pop_back();
    capacity = last.capacity;
    keptBytes -= capacity;
    return std::move(last.buffer);
}

std::span<const std::uint8_t> PreparedOutput::bytes() const {
    if (inflated) return {inflated.get(), inflatedSize};
    if (png.data) return png.bytes();
    return stored;
}

PreparedOutput prepareOutput(const OutputContent& content, OutputTools& tools, MemoryBudget* budget,
                             std::uint64_t block) {
    PreparedOutput prepared;
    prepared.storedSize = content.bytes.size();
    switch (content.form) {
    case OutputContent::Form::Stored:
        prepared.stored = content.bytes;
        return prepared;

    case OutputContent::Form::Compressed: {
        if (!budget) {
            // Written at once, from the tools' buffer, kept for the next
            // block. A stream too large to inflate in one piece is inflated
            // into chunks, which cost what it really makes, plus at most one.
            if (const auto inflated = inflateInOneCall(tools.whole, tools.fast, content.bytes)) {
                prepared.result = blockResultOf(*inflated, prepared.problem);
                if (prepared.result == BlockOk) prepared.stored = tools.whole.content();
                return prepared;
            }
            prepared.result = blockResultOf(tools.chunks.inflate(content.bytes), prepared.problem);
            if (prepared.result == BlockOk) prepared.pieces = &tools.chunks;
            return prepared;
        }
        // Every step of the buffer's growth is taken from the budget first.
        const auto grow = [&](std::size_t bytes) {
            budget->take(block, bytes);
            prepared.heldBytes += bytes;
        };
        startFromShelf(tools, content.bytes.size(), prepared.heldBytes);
        prepared.result = blockResultOf(inflateWhole(tools.whole, tools.fast, content.bytes, grow), prepared.problem);
        if (prepared.result != BlockOk) return failed(tools, budget, std::move(prepared));
        prepared.inflatedSize = tools.whole.content().size();
        prepared.inflatedCapacity = tools.whole.capacityBytes();
        prepared.inflated = tools.whole.takeBuffer();
        return prepared;
    }

    case OutputContent::Form::BgraPixels: {
        prepared.imageWidth = content.width;
        prepared.imageHeight = content.height;
        // While it runs, the encoder holds a filtered copy as large as the
        // pixels and the compressed file it grows beside it.
        const std::uint64_t encoding = 2 * content.bytes.size();
        if (budget) budget->take(block, encoding);
        prepared.result = encodePixels(content, tools.deflater, prepared.png, prepared.problem);
        if (budget) {
            budget->give(encoding);
            if (prepared.result == BlockOk) {
                budget->take(block, prepared.png.size);
                prepared.heldBytes = prepared.png.size;
            }
        }
        return prepared;
    }

    case OutputContent::Form::CompressedPixels: {
        // The pixels are inflated whole (the encoder needs them in one
        // piece), every growth taken from the budget first, then encoded as
        // BgraPixels are; only the PNG is kept.
        prepared.imageWidth = content.width;
        prepared.imageHeight = content.height;
        const auto grow = [&](std::size_t bytes) {
            budget->take(block, bytes);
            prepared.heldBytes += bytes;
        };
        const std::function<void(std::size_t)> beforeGrowth =
            budget ? std::function<void(std::size_t)>(grow) : nullptr;
        prepared.result =
            blockResultOf(inflateWhole(tools.whole, tools.fast, content.bytes, beforeGrowth), prepared.problem);
        if (prepared.result != BlockOk) return failed(tools, budget, std::move(prepared));
        const OutputContent pixels{OutputContent::Form::BgraPixels, tools.whole.content(), content.width,
                                   content.height};
        const std::uint64_t encoding = 2 * pixels.bytes.size();
        if (budget) budget->take(block, encoding);
        prepared.result = encodePixels(pixels, tools.deflater, prepared.png, prepared.problem);
        if (budget) {
            budget->give(encoding);
            tools.whole.takeBuffer();
            budget->give(prepared.heldBytes);
            prepared.heldBytes = 0;
            if (prepared.result == BlockOk) {
                budget->take(block, prepared.png.size);
                prepared.heldBytes = prepared.png.size;
            }
        }
        return prepared;
    }

    case OutputContent::Form::Bitmap: {
        if (budget) startFromShelf(tools, content.bytes.size(), prepared.heldBytes);
        prepared.result = convertBitmap(content, tools.whole, tools.fast, tools.deflater, prepared.png, prepared.problem, budget,
                                        block, prepared.heldBytes);
        if (prepared.result != BlockOk) return failed(tools, budget, std::move(prepared));
        if (prepared.problem == BlockProblem::StoredNotConvertible) {
            if (!budget) {
                prepared.stored = tools.whole.content();
                return prepared;
            }
            prepared.inflatedSize = tools.whole.content().size();
            prepared.inflatedCapacity = tools.whole.capacityBytes();
            prepared.inflated = tools.whole.takeBuffer();
            return prepared;
        }
        if (budget) {
            // Only the PNG is kept; the BMP's buffer is freed, not kept by
            // the worker, so that what workers hold stays within the budget.
            tools.whole.takeBuffer();
            budget->give(prepared.heldBytes);
            budget->take(block, prepared.png.size);
            prepared.heldBytes = prepared.png.size;
        }
        return prepared;
    }
    }
    return prepared;
}

BlockResult writePrepared(OutputFolder& output, const PreparedOutput& prepared, std::string_view fileName,
                          std::string_view storedName, BlockReport& report) {
    report = BlockReport{};
    report.storedSize = static_cast<std::uint32_t>(prepared.storedSize);
    report.imageWidth = prepared.imageWidth;
    report.imageHeight = prepared.imageHeight;
    if (prepared.result != BlockOk) {
        report.problem = prepared.problem;
        return prepared.result;
    }
    const bool asStored = prepared.problem == BlockProblem::StoredNotConvertible;
    const std::string_view name = asStored ? storedName : fileName;
    const BlockResult written = prepared.pieces ? output.write(name, *prepared.pieces, report)
                                                : output.write(name, prepared.bytes(), report);
    // A failed write says why; otherwise the block says it was not converted.
    if (written == BlockOk && asStored) report.problem = BlockProblem::StoredNotConvertible;
    return written;
}

}  // namespace tarnwick
