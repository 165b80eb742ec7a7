// Making one output file from content in memory, in two steps whatever the
// thread: prepare (inflate a zlib stream, encode pixels as PNG, convert a
// BMP), then write (writePrepared, through the output folder). Preparing
// touches neither the reader nor any other block, so any number of threads
// may prepare at once, each with its own tools.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>
#include <string_view>

#include "image/bmp_conversion.h"
#include "image/png_encoder.h"
#include "output/memory_budget.h"
#include "output/output_folder.h"
#include "output/whole_record.h"
#include "reader/inflater.h"
#include "reader/project_reader.h"
#include "reader/record_inflater.h"

namespace tarnwick {

// A piece of content already in memory that becomes one output file.
struct OutputContent {
    enum class Form {
        Stored,      // bytes are the file as it is
        Compressed,  // bytes are one zlib stream; its content is the file
        BgraPixels,  // bytes are width x height pixels B, G, R, A, rows top to bottom,
                     // straight alpha; the file is a PNG of them
        CompressedPixels,  // bytes are one zlib stream whose content is BgraPixels (6.x and
                           // 7.0 games); the file is a PNG of them
        Bitmap,      // bytes are one zlib stream whose content is a BMP file; the file is
                     // a PNG of it with alpha from transparency, or, when the BMP does
                     // not convert, the BMP as stored under its stored name
    };
    Form form = Form::Stored;
    std::span<std::uint8_t> bytes;
    std::int32_t width = 0;
    std::int32_t height = 0;
    BmpTransparency transparency = BmpTransparency::None;  // Bitmap only
};

// Buffers of inflated content whose files are written, kept for the next
// blocks to inflate into, on any thread: memory already faulted in is used
// again instead of fresh pages (a first touch of fresh memory costs about as
// much as inflating into it). A buffer on the shelf keeps the bytes it holds
// of the budget, and a block that takes it takes them over, so that what
// waits here is counted with what is in flight. Holds at most `kept`
// buffers of at most `largest` bytes each, and `mostBytes` bytes in all; a
// buffer beyond is freed and its bytes given back to the budget. Small
// buffers (thousands of small images) would come back as fresh pages
// without the shelf; large ones are better left to the allocator, which
// reuses them where they lie, while growing a kept one costs more
// (docs/performance.md, "What was changed, and what each change bought").
class BufferShelf {
public:
    BufferShelf(MemoryBudget& budget, std::size_t kept, std::size_t largest, std::uint64_t mostBytes)
        : budget(budget), mostKept(kept), largest(largest), mostBytes(mostBytes) {}
    // A buffer of capacity bytes, all of them taken from the budget.
    void put(RecordInflater::Buffer buffer, std::size_t capacity);
    // A kept buffer and its capacity, whose bytes the caller now holds of the
    // budget; none (capacity 0) when the shelf is empty.
    RecordInflater::Buffer take(std::size_t& capacity);
    std::size_t largestKept() const { return largest; }

private:
    struct Kept {
        RecordInflater::Buffer buffer;
        std::size_t capacity;
    };
    MemoryBudget& budget;
    const std::size_t mostKept;
    const std::size_t largest;
    const std::uint64_t mostBytes;
    std::mutex mutex;
    std::vector<Kept> kept;
    std::uint64_t keptBytes = 0;
};

// What one thread keeps to prepare blocks one after the other; its buffers
// grow to the largest content and are reused.
struct OutputTools {
    RecordInflater whole;   // zlib streams inflated in one piece, its buffer kept or handed on
    WholeInflater fast;     // ... in one call where it can (inflateWhole)
    Inflater chunks;        // streams too large for that, written at once: in 1 MiB chunks
    PngDeflater deflater;   // every PNG this thread encodes
    BufferShelf* shelf = nullptr;  // with a budget: where inflated buffers come from and go back to
};

struct PreparedOutput {
    BlockResult result = BlockOk;  // BlockOk: the file is ready to write
    BlockProblem problem = BlockProblem::None;
    std::uint64_t storedSize = 0;  // the bytes of content it was prepared from
    std::int32_t imageWidth = 0;   // pixels encoded as PNG: their size; else 0
    std::int32_t imageHeight = 0;
    std::uint64_t heldBytes = 0;   // taken from the budget; give them back once written

    // The file's bytes when it lies in one piece: the stored content where it
    // lies, a BMP as stored, an inflated copy, or an encoded PNG.
    std::span<const std::uint8_t> bytes() const;

    const Inflater* pieces = nullptr;  // else: the content inflated into the tools' chunks
    std::span<const std::uint8_t> stored;
    RecordInflater::Buffer inflated;
    std::size_t inflatedSize = 0;
    std::size_t inflatedCapacity = 0;  // the buffer's, for its next use (BufferShelf)
    EncodedPng png;
};

// Prepares content. Without a budget the file is to be written at once, on
// this thread: it may lie in the tools' buffers, valid until they prepare the
// next block (a stream is inflated in chunks, a BMP's buffer is kept for the
// next). With a budget, for the block with sequence number `block`, the
// prepared output owns all it holds, and every byte it keeps is taken from
// budget first (a worker waits there unless its block is the oldest in
// preparation), so a stream that expands a thousand times costs no more than
// the budget, or than itself when it is the one the writer waits for.
//
// Pixels are reordered to R, G, B, A where they lie (their bytes are
// changed). Results: BlockOk; BlockCorrupt (a stream that does not inflate,
// pixels that are not width x height x 4 bytes, or a side 0 or negative);
// BlockCannotWrite (no memory, an image too large to encode); problem says
// why. A Bitmap that does not convert keeps its BMP (inflated) with BlockOk
// and the problem StoredNotConvertible.
PreparedOutput prepareOutput(const OutputContent& content, OutputTools& tools, MemoryBudget* budget = nullptr,
                             std::uint64_t block = 0);

// Writes prepared output through output to fileName, or, for a Bitmap that
// did not convert, to storedName. Returns the prepared result when it is not
// BlockOk, else the folder's; report tells the detail (it is filled anew:
// storedSize the content's bytes, an image's size, StoredNotConvertible when
// the BMP was written as stored). On any thread, as the folder allows, for
// prepared output that owns what it holds (prepared with a budget); output
// prepared without one, on the thread that prepared it, before its tools
// prepare the next block.
BlockResult writePrepared(OutputFolder& output, const PreparedOutput& prepared, std::string_view fileName,
                          std::string_view storedName, BlockReport& report);

// The name a block's file really got: a Bitmap that did not convert is
// written under its stored name.
inline std::string_view writtenName(const BlockReport& report, std::string_view fileName,
                                    std::string_view storedName) {
    return report.problem == BlockProblem::StoredNotConvertible ? storedName : fileName;
}

}  // namespace tarnwick
