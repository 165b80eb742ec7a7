// Encoding stored pixels as PNG files.
//
// Game Maker 8.x stores every sprite sub-image and background as width x height
// pixels of 4 bytes each, B, G, R, A, rows top to bottom, no padding, straight
// alpha. They are written as PNG files whose decoded pixels are exactly the
// stored ones: 8 bits a channel, RGBA, or RGB when every alpha is 255; the
// colour of a fully transparent pixel is kept. Nothing is premultiplied or
// converted beyond the order of the channels.
//
// stb_image_write lays out the PNG and zlib compresses it, at a fixed level and
// filter chosen from measurements (docs/performance.md, "PNG encoding"); the
// same pixels give the same bytes on every platform. Encoding touches no
// state shared between calls, so any number of threads may encode at once.
// Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace tarnwick {

// The zlib level and PNG filter every image is encoded with: level 6, and
// filter 0 (none: rows as they are) on every row, which real sprites
// compress best with and which leaves out stb's trial of five filters a row.
inline constexpr int PngZlibLevel = 6;
inline constexpr int PngFilter = 0;

enum class PngResult : std::int32_t {
    Ok = 0,            // png holds the whole PNG file
    BadSize = 1,       // width or height is 0 or negative: a PNG holds at least one pixel
    TooLarge = 2,      // (width x 4 + 1) x height, the filtered bytes stb builds, or zlib's
                       // bound for their compressed size plus the PNG's chunks, is above
                       // INT_MAX, which stb's int arithmetic cannot hold; checked before
                       // the pixels are looked at, so the pixel span may be of any size
    SizeMismatch = 3,  // the pixel span is not width x height x 4 bytes
    OutOfMemory = 4,   // the pixel copy, stb's buffers or zlib's state could not be allocated
};

// Memory that stb_image_write allocated with malloc.
struct FreeMemory {
    void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
};

// A whole PNG file in memory.
struct EncodedPng {
    std::unique_ptr<std::uint8_t, FreeMemory> data;
    std::size_t size = 0;

    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Encodes width x height pixels of 4 bytes B, G, R, A (rows top to bottom, no
// padding, straight alpha) as a PNG of their R, G, B, A, or of R, G, B when
// every alpha is 255. The checks run in the order of the results above, and
// nothing is allocated before they pass. On Ok png holds the file; on any
// other result png is emptied. Peak memory: one RGBA or RGB copy of the
// pixels, stb's filtered copy of the same size plus one byte a row, zlib's
// worst-case output for it (0.03 % more) and zlib's state (about 260 KiB),
// so about three times the stored pixels for RGBA and 2.3 times for RGB.
PngResult encodePngFromBgra(std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height,
                            EncodedPng& png);

// The same for pixels already in the order R, G, B, A (decoded bitmaps). When
// some alpha is below 255 the input is encoded where it lies, without a copy,
// so the peak is about twice the pixels.
PngResult encodePngFromRgba(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height,
                            EncodedPng& png);

// The same as encodePngFromBgra, the same file, but the pixels are reordered
// where they lie instead of in a copy, for a caller whose pixels are its own
// to change: once the checks have passed, bgra holds R, G, B, A, or, when
// every alpha is 255, R, G, B packed into its first three quarters (the rest
// as it was); after a refusal it is untouched. Peak memory: stb's filtered
// copy of the pixels and zlib's output, about twice the stored pixels for
// RGBA and 1.5 times for RGB.
PngResult encodePngFromBgraInPlace(std::span<std::uint8_t> bgra, std::int32_t width, std::int32_t height,
                                   EncodedPng& png);

}  // namespace tarnwick
