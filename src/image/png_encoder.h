// Encoding stored pixels as PNG files.
//
// Game Maker 8.x stores every sprite sub-image and background as width x height
// pixels of 4 bytes each, B, G, R, A, rows top to bottom, no padding, straight
// alpha. They are written as PNG files whose decoded pixels are exactly the
// stored ones: 8 bits a channel, RGBA, or RGB when every alpha is 255; the
// colour of a fully transparent pixel is kept. Nothing is premultiplied or
// converted beyond the order of the channels.
//
// stb_image_write lays out the PNG and libdeflate compresses it, with filter 0
// on every row and at the level the caller gives, both chosen from
// measurements (docs/performance.md, "PNG encoding"); the same pixels and
// level give the same bytes on every platform. Encoding touches no state
// shared between threads, so any number of threads may encode at once, each
// with its own PngDeflater. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

struct libdeflate_compressor;

namespace tarnwick {

// The PNG filter of every row: 0 (none: rows as they are), which real sprites
// compress best with and which leaves out stb's trial of five filters a row.
inline constexpr int PngFilter = 0;

// libdeflate's levels (docs/performance.md, "PNG encoding"). Stored 8.x
// pixels: 7, the lowest whose files are as small as zlib's level 6 makes
// them on the real projects' images, in less of its time. Converted BMPs
// (--png): 1, the fastest, since a conversion is weighed against writing
// the BMP as it is.
inline constexpr int StoredPixelsPngLevel = 7;
inline constexpr int ConvertedBitmapPngLevel = 1;

// The bytes of width x height pixels of 4 bytes each, reckoned in 64 bits so
// that no pair of 32-bit sides overflows it; 0 when a side is 0 or negative.
constexpr std::uint64_t pixelBytes(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
}

// Whether length bytes are exactly the pixels of a width x height image, both
// sides positive.
constexpr bool isPixelLength(std::uint64_t length, std::int32_t width, std::int32_t height) {
    return length != 0 && length == pixelBytes(width, height);
}

enum class PngResult : std::int32_t {
    Ok = 0,            // png holds the whole PNG file
    BadSize = 1,       // width or height is 0 or negative: a PNG holds at least one pixel
    TooLarge = 2,      // (width x 4 + 1) x height, the filtered bytes stb builds, or libdeflate's
                       // bound for their compressed size plus the PNG's chunks, is above
                       // INT_MAX, which stb's int arithmetic cannot hold; checked before
                       // the pixels are looked at, so the pixel span may be of any size
    SizeMismatch = 3,  // the pixel span is not width x height x 4 bytes
    OutOfMemory = 4,   // the pixel copy, stb's buffers or the compressor could not be allocated
};

// What one thread needs to encode PNGs: libdeflate's compressor for the level
// last used, made on first use and kept, so that a run of images allocates
// and clears the compressor's tables once rather than once an image, which
// for small sprites costs more than compressing them. One encoding at a time:
// a thread that encodes keeps its own.
class PngDeflater {
public:
    PngDeflater();
    ~PngDeflater();
    PngDeflater(PngDeflater&&) noexcept;
    PngDeflater& operator=(PngDeflater&&) noexcept;

    // The compressor for level (0 to 12), or nullptr when it cannot be allocated.
    libdeflate_compressor* compressorFor(int level);

private:
    struct FreeCompressor {
        void operator()(libdeflate_compressor* compressor) const noexcept;
    };
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
    int level = -1;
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
// every alpha is 255, compressed at level with deflater's compressor. The
// checks run in the order of the results above, and nothing is allocated
// before they pass. On Ok png holds the file; on any other result png is
// emptied. Peak memory besides the compressor: one RGBA or RGB copy of the
// pixels, stb's filtered copy of the same size plus one byte a row, and the
// worst-case compressed size of that (0.1 % more), so about three times
// the stored pixels for RGBA and 2.3 times for RGB.
PngResult encodePngFromBgra(std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height, int level,
                            PngDeflater& deflater, EncodedPng& png);

// The same for pixels already in the order R, G, B, A (decoded bitmaps). When
// some alpha is below 255 the input is encoded where it lies, without a copy,
// so the peak is about twice the pixels.
PngResult encodePngFromRgba(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height, int level,
                            PngDeflater& deflater, EncodedPng& png);

// The same as encodePngFromBgra, the same file, but the pixels are reordered
// where they lie instead of in a copy, for a caller whose pixels are its own
// to change: once the checks have passed, bgra holds R, G, B, A, or, when
// every alpha is 255, R, G, B packed into its first three quarters (the rest
// as it was); after a refusal it is untouched. Peak memory: stb's filtered
// copy of the pixels and zlib's output, about twice the stored pixels for
// RGBA and 1.5 times for RGB.
PngResult encodePngFromBgraInPlace(std::span<std::uint8_t> bgra, std::int32_t width, std::int32_t height,
                                   int level, PngDeflater& deflater, EncodedPng& png);

// The size checks the encoders make first, alone, for a caller that would
// otherwise read or inflate the pixels before it knows: BadSize, TooLarge or
// Ok. An image that passes holds fewer than 2^31 bytes of pixels.
PngResult checkPngSize(std::int32_t width, std::int32_t height);

}  // namespace tarnwick
