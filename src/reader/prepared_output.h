// The part of making an output file that needs no other block and no file:
// inflating a zlib stream, or encoding pixels as PNG. Worker threads prepare
// blocks with it while the walk goes on; the walk's thread then writes each
// prepared file in order (ProjectReader::writePrepared). Nothing here touches
// the reader, so any number of threads may prepare at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "reader/block_pool.h"
#include "reader/png_encoder.h"
#include "reader/project_reader.h"
#include "reader/record_inflater.h"

namespace tarnwick {

struct PreparedOutput {
    BlockResult result = BlockOk;  // BlockOk: bytes() is the whole file
    BlockProblem problem = BlockProblem::None;
    std::uint64_t storedSize = 0;  // the bytes of content it was prepared from
    std::int32_t imageWidth = 0;   // pixels encoded as PNG: their size; else 0
    std::int32_t imageHeight = 0;
    std::uint64_t heldBytes = 0;   // taken from the budget; give them back once written

    // The file's bytes: the stored content where it lies, an inflated copy,
    // or an encoded PNG.
    std::span<const std::uint8_t> bytes() const;

    std::span<const std::uint8_t> stored;
    RecordInflater::Buffer inflated;
    std::size_t inflatedSize = 0;
    EncodedPng png;
};

// Encodes content of the form BgraPixels as PNG at StoredPixelsPngLevel with
// deflater, first putting its pixels in the order R, G, B, A where they lie.
// BlockOk with png holding the file; BlockCorrupt when the pixels are not
// width x height x 4 bytes (or a side is 0 or negative); BlockCannotWrite
// when the image is too large for the encoder or memory runs out. problem
// says which.
BlockResult encodePixels(const OutputContent& content, PngDeflater& deflater, EncodedPng& png,
                         BlockProblem& problem);

// Converts content of the form Bitmap: inflates the BMP whole with inflater,
// then converts it to a PNG with the content's transparency and deflater.
// BlockOk with png holding the file; BlockOk with problem StoredNotConvertible and png empty
// when the BMP does not convert (inflater.content() is then the file, as
// stored); BlockCorrupt when the stream does not inflate; BlockCannotWrite
// when memory runs out. With a budget, every growth of the inflater's buffer
// and the conversion's peak (four times the decoded RGBA image: the image
// and the encoder's copies) are taken from it for `block` first, and the
// conversion's share given back after it. The one path of both
// extractContent and prepareOutput, so that workers make the same files.
BlockResult convertBitmap(const OutputContent& content, RecordInflater& inflater, PngDeflater& deflater,
                          EncodedPng& png, BlockProblem& problem, MemoryBudget* budget = nullptr,
                          std::uint64_t block = 0, std::uint64_t* heldBytes = nullptr);

// Prepares content (see OutputContent) for the block with sequence number
// `block`, inflating and encoding with the calling thread's own inflater and
// deflater. Every byte it keeps is taken from budget first (a worker waits there unless its block is
// the oldest in preparation), so a stream that expands a thousand times costs
// no more than the budget, or than itself when it is the one the writer waits
// for. Pixels are reordered to R, G, B, A where they lie. The results are
// those extractContent gives for the same content: BlockOk, BlockCorrupt (a
// stream that does not inflate, pixels of the wrong size) or BlockCannotWrite
// (no memory, an image too large to encode), with problem saying why; a
// Bitmap that does not convert keeps its BMP (inflated) with BlockOk and
// the problem StoredNotConvertible.
PreparedOutput prepareOutput(const OutputContent& content, RecordInflater& inflater, PngDeflater& deflater,
                             MemoryBudget& budget, std::uint64_t block);

}  // namespace tarnwick
