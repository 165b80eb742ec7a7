#include "output/prepared_output.h"

#include <functional>
#include <utility>

namespace tarnwick {

namespace {

// What one block holds of the budget, when there is one (without, nothing
// is counted): every growth of its inflater's buffer taken before it
// happens, the peak of an encoding or a conversion taken while it runs and
// given back after it, and in the end only what the prepared output keeps.
// held is the prepared output's count of what it holds.
class BlockHold {
public:
    BlockHold(MemoryBudget* budget, std::uint64_t block, std::uint64_t& held)
        : budget(budget), block(block), held(held) {}

    // For the inflater: each growth of its buffer, taken before it is made.
    // Empty without a budget.
    std::function<void(std::size_t)> beforeGrowth() {
        if (budget == nullptr) return nullptr;
        return [this](std::size_t bytes) { take(bytes); };
    }

    // Runs work, which needs bytes more while it runs, and answers its result.
    template <typename Work>
    auto whileRunning(std::uint64_t bytes, Work&& work) {
        if (budget != nullptr) budget->take(block, bytes);
        const auto result = work();
        if (budget != nullptr) budget->give(bytes);
        return result;
    }

    // The block now keeps bytes only (its PNG; 0 when it has nothing): what
    // it held is given back first.
    void keepOnly(std::uint64_t bytes) {
        if (budget == nullptr) return;
        if (held > 0) budget->give(held);
        held = 0;
        if (bytes > 0) take(bytes);
    }

private:
    void take(std::uint64_t bytes) {
        budget->take(block, bytes);
        held += bytes;
    }

    MemoryBudget* const budget;
    const std::uint64_t block;
    std::uint64_t& held;
};

// Encodes pixels (BgraPixels) as PNG at StoredPixelsPngLevel, first putting
// them in the order R, G, B, A where they lie: they are the record's, used
// once, so the encoder needs no copy of its own. While it runs, the encoder
// holds a filtered copy as large as the pixels and the compressed file it
// grows beside it: twice the pixels, taken from the budget.
BlockResult encodePixels(const OutputContent& content, PngDeflater& deflater, EncodedPng& png,
                         BlockProblem& problem, BlockHold& hold) {
    const std::span<std::uint8_t> pixels = content.bytes;
    if (!isPixelLength(pixels.size(), content.width, content.height)) {
        problem = BlockProblem::ImageSizeMismatch;
        return BlockCorrupt;
    }
    const PngResult encoded = hold.whileRunning(2 * pixels.size(), [&] {
        return encodePngFromBgraInPlace(pixels, content.width, content.height, StoredPixelsPngLevel, deflater, png);
    });
    switch (encoded) {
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
// file, as stored). Every growth of the inflater's buffer, and while it runs
// the conversion's peak (four times the decoded RGBA image: the image and
// the encoder's copies), are taken from the budget.
BlockResult convertBitmap(const OutputContent& content, OutputTools& tools, EncodedPng& png, BlockProblem& problem,
                          BlockHold& hold) {
    png = EncodedPng{};
    if (const BlockResult inflated =
            blockResultOf(inflateWhole(tools.whole, tools.fast, content.bytes, hold.beforeGrowth()), problem);
        inflated != BlockOk) {
        return inflated;
    }
    const std::span<const std::uint8_t> bmp = tools.whole.content();
    const BmpConversionResult converted = hold.whileRunning(
        4 * bmpRgbaBytes(bmp), [&] { return convertBmpToPng(bmp, content.transparency, tools.deflater, png); });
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

// With a budget: the prepared output owns the inflated content, in the
// buffer the tools inflated it into (its bytes held already).
void keepInflated(OutputTools& tools, PreparedOutput& prepared) {
    prepared.inflatedSize = tools.whole.content().size();
    prepared.inflatedCapacity = tools.whole.capacityBytes();
    prepared.inflated = tools.whole.takeBuffer();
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
    BlockHold hold(budget, block, prepared.heldBytes);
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
        startFromShelf(tools, content.bytes.size(), prepared.heldBytes);
        prepared.result = blockResultOf(inflateWhole(tools.whole, tools.fast, content.bytes, hold.beforeGrowth()),
                                        prepared.problem);
        if (prepared.result != BlockOk) return failed(tools, budget, std::move(prepared));
        keepInflated(tools, prepared);
        return prepared;
    }

    case OutputContent::Form::BgraPixels:
        prepared.imageWidth = content.width;
        prepared.imageHeight = content.height;
        prepared.result = encodePixels(content, tools.deflater, prepared.png, prepared.problem, hold);
        hold.keepOnly(prepared.png.size);
        return prepared;

    case OutputContent::Form::CompressedPixels: {
        // The pixels are inflated whole (the encoder needs them in one
        // piece), then encoded as BgraPixels are; only the PNG is kept. An
        // image too large to encode is not inflated, and inflating stops at
        // the width x height x 4 bytes the image states: a stream that gives
        // more is damage.
        prepared.imageWidth = content.width;
        prepared.imageHeight = content.height;
        switch (checkPngSize(content.width, content.height)) {
        case PngResult::Ok: break;
        case PngResult::TooLarge:
            prepared.result = BlockCannotWrite;
            prepared.problem = BlockProblem::ImageTooLarge;
            return prepared;
        default:
            prepared.result = BlockCorrupt;
            prepared.problem = BlockProblem::ImageSizeMismatch;
            return prepared;
        }
        const auto stated = static_cast<std::size_t>(pixelBytes(content.width, content.height));
        prepared.result = blockResultOf(inflateWhole(tools.whole, tools.fast, content.bytes, hold.beforeGrowth(), stated),
                                        prepared.problem);
        if (prepared.result != BlockOk) return failed(tools, budget, std::move(prepared));
        const OutputContent pixels{OutputContent::Form::BgraPixels, tools.whole.content(), content.width,
                                   content.height};
        prepared.result = encodePixels(pixels, tools.deflater, prepared.png, prepared.problem, hold);
        if (budget) tools.whole.takeBuffer();
        hold.keepOnly(prepared.png.size);
        return prepared;
    }

    case OutputContent::Form::Bitmap: {
        if (budget) startFromShelf(tools, content.bytes.size(), prepared.heldBytes);
        prepared.result = convertBitmap(content, tools, prepared.png, prepared.problem, hold);
        if (prepared.result != BlockOk) return failed(tools, budget, std::move(prepared));
        if (prepared.problem == BlockProblem::StoredNotConvertible) {
            if (budget) {
                keepInflated(tools, prepared);
            } else {
                prepared.stored = tools.whole.content();
            }
            return prepared;
        }
        // Only the PNG is kept; with a budget the BMP's buffer is freed, not
        // kept by the worker, so that what workers hold stays within the budget.
        if (budget) tools.whole.takeBuffer();
        hold.keepOnly(prepared.png.size);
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
