#include "image/bmp_conversion.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "image/stb_decoding.h"

namespace tarnwick {
namespace {

static_assert(stb_decoding::MaxSide == MaxBmpSide);
// stb_image's int sizes hold width x height x 4, and the encoder's hold its
// filtered rows, (width x 4 + 1) x height, with room for zlib's bound on them.
static_assert(MaxBmpRgbaBytes + MaxBmpSide < INT_MAX / 4 * 3);

constexpr std::size_t FileHeaderBytes = 14;

// BMP files store their header fields least significant byte first.
std::uint16_t littleEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::int32_t littleEndian32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian16(p)) |
                                     static_cast<std::uint32_t>(littleEndian16(p + 2)) << 16);
}

// What the headers say, as stb_image will read them.
struct BmpLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // rows, whichever way they run
    std::int32_t bitsPerPixel = 0;
    std::int32_t paletteSize = 0;  // entries stb reads; 0 above 8 bits a pixel
    std::uint64_t pixelOffset = 0;
    std::uint64_t rowBytes = 0;    // one stored row with its padding to 4 bytes
    std::uint64_t pixelEnd = 0;    // the byte after the last row
};

// Checks everything stb_image would take on trust. stb reads past the end of
// its input as zeros (so a short block would give black pixels, not a refusal),
// reads colours of palette entries it never filled for indices beyond the
// palette, and takes abs() of the height; each of those is refused here first.
// The palette size and the place of the pixels are computed exactly as stb
// computes them, so that what is checked is what stb then reads.
BmpConversionResult readLayout(std::span<const std::uint8_t> bmp, BmpLayout& layout) {
    const std::uint8_t* p = bmp.data();
    if (bmp.size() < 2 || p[0] != 'B' || p[1] != 'M') return BmpConversionResult::NotABmp;
    if (bmp.size() < FileHeaderBytes + 4) return BmpConversionResult::Truncated;
    const std::uint32_t offset = static_cast<std::uint32_t>(littleEndian32(p + 10));
    const std::int32_t infoSize = littleEndian32(p + 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 56 && infoSize != 108 && infoSize != 124) {
        return BmpConversionResult::NotABmp;
    }
    const bool os2 = infoSize == 12;
    std::size_t headerEnd = FileHeaderBytes + static_cast<std::size_t>(infoSize);
    if (bmp.size() < headerEnd) return BmpConversionResult::Truncated;

    const std::uint8_t* info = p + FileHeaderBytes + 4;
    layout.width = os2 ? littleEndian16(info) : littleEndian32(info);
    const std::int32_t storedHeight = os2 ? littleEndian16(info + 2) : littleEndian32(info + 4);
    info += os2 ? 4 : 8;
    const std::int32_t planes = littleEndian16(info);
    layout.bitsPerPixel = littleEndian16(info + 2);
    const std::int32_t bpp = layout.bitsPerPixel;
    const std::int32_t compression = os2 ? 0 : littleEndian32(info + 4);
    if (planes != 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
        return BmpConversionResult::NotABmp;
    }
    // 0: uncompressed; 3: colour masks, for 16 and 32 bits only. 1 and 2 are
    // run-length encodings, 4 and 5 embedded JPEG and PNG, which stb refuses.
    if (compression != 0 && !(compression == 3 && (bpp == 16 || bpp == 32))) return BmpConversionResult::NotABmp;
    // A 40 or 56-byte header with masks is followed by the three masks.
    if ((infoSize == 40 || infoSize == 56) && compression == 3) {
        headerEnd += 12;
        if (bmp.size() < headerEnd) return BmpConversionResult::Truncated;
    }

    if (layout.width <= 0 || storedHeight == 0 || storedHeight == INT_MIN) return BmpConversionResult::BadSize;
    layout.height = storedHeight < 0 ? -storedHeight : storedHeight;
    if (layout.width > MaxBmpSide || layout.height > MaxBmpSide) return BmpConversionResult::TooLarge;
    if (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) * 4 > MaxBmpRgbaBytes) {
        return BmpConversionResult::TooLarge;
    }

    // stb takes the offset as an int and refuses it when negative.
    if (offset > INT_MAX) return BmpConversionResult::NotABmp;
    const std::int32_t pixelOffset = static_cast<std::int32_t>(offset);
    if (bpp <= 8) {
        // stb counts the palette entries from the room between the headers and
        // the pixels: 4 bytes each, 3 in a 12-byte header (where stb subtracts
        // 24 bytes for that header rather than its 12).
        layout.paletteSize = os2 ? (pixelOffset - static_cast<std::int32_t>(FileHeaderBytes) - 24) / 3
                                 : (pixelOffset - static_cast<std::int32_t>(FileHeaderBytes) - infoSize) / 4;
        if (layout.paletteSize < 1 || layout.paletteSize > 256) return BmpConversionResult::NotABmp;
    } else if (offset != headerEnd) {
        return BmpConversionResult::NotABmp;
    }

    layout.pixelOffset = offset;
    layout.rowBytes = (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(bpp) + 31) / 32 * 4;
    layout.pixelEnd = layout.pixelOffset + layout.rowBytes * static_cast<std::uint64_t>(layout.height);
    if (layout.pixelEnd > INT_MAX) return BmpConversionResult::TooLarge;
    if (layout.pixelEnd > bmp.size()) return BmpConversionResult::Truncated;
    return BmpConversionResult::Ok;
}

// Every index a 1, 4 or 8-bit image uses must name an entry of its palette.
bool paletteIndicesFit(std::span<const std::uint8_t> bmp, const BmpLayout& layout) {
    const std::int32_t bpp = layout.bitsPerPixel;
    if (layout.paletteSize >= (1 << bpp)) return true;
    const auto limit = static_cast<unsigned>(layout.paletteSize);
    for (std::int32_t row = 0; row < layout.height; ++row) {
        const std::uint8_t* bytes = bmp.data() + layout.pixelOffset + layout.rowBytes * static_cast<std::uint64_t>(row);
        for (std::int32_t x = 0; x < layout.width; ++x) {
            unsigned index = 0;
            if (bpp == 8) index = bytes[x];
            else if (bpp == 4) index = (bytes[x / 2] >> ((x % 2 == 0) ? 4 : 0)) & 0xF;
            else index = (bytes[x / 8] >> (7 - x % 8)) & 1;
            if (index >= limit) return false;
        }
    }
    return true;
}

void setAlpha(std::uint8_t* rgba, std::size_t pixels, std::uint8_t alpha) {
    for (std::size_t i = 0; i < pixels; ++i) rgba[i * 4 + 3] = alpha;
}

// Alpha 0 where the colour is the bottom-left pixel's, 255 elsewhere. Pixels
// are compared as 32-bit words with the alpha byte masked off.
void applyKeyColour(std::uint8_t* rgba, std::int32_t width, std::int32_t height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    constexpr std::uint8_t colourBytes[4] = {0xFF, 0xFF, 0xFF, 0x00};
    std::uint32_t colourMask = 0, key = 0;
    std::memcpy(&colourMask, colourBytes, 4);
    std::memcpy(&key, rgba + (pixels - static_cast<std::size_t>(width)) * 4, 4);  // first pixel of the last row
    key &= colourMask;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* pixel = rgba + i * 4;
        std::uint32_t value = 0;
        std::memcpy(&value, pixel, 4);
        pixel[3] = (value & colourMask) == key ? 0 : 255;
    }
}

// After applyKeyColour: each pixel that is not see-through loses 32 of alpha per
// see-through neighbour, at most 7 of them. Works in place: the pixels it lowers
// keep an alpha of 31 or more, so alpha 0 still marks the key-coloured ones.
// Along a row it keeps the see-through counts of three columns (left, centre,
// right; 0 outside the image), so each pixel is looked at three times in all.
void smoothEdges(std::uint8_t* rgba, std::int32_t width, std::int32_t height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = rgba + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* above = y > 0 ? row - stride : nullptr;
        const std::uint8_t* below = y + 1 < height ? row + stride : nullptr;
        const auto column = [&](std::int32_t x) {
            const std::size_t at = static_cast<std::size_t>(x) * 4 + 3;
            return (row[at] == 0 ? 1 : 0) + (above != nullptr && above[at] == 0 ? 1 : 0) +
                   (below != nullptr && below[at] == 0 ? 1 : 0);
        };
        int left = 0, centre = column(0);
        for (std::int32_t x = 0; x < width; ++x) {
            const int right = x + 1 < width ? column(x + 1) : 0;
            std::uint8_t& alpha = row[static_cast<std::size_t>(x) * 4 + 3];
            // A pixel that is not see-through adds nothing to its own column.
            if (alpha != 0) alpha = static_cast<std::uint8_t>(255 - 32 * std::min(left + centre + right, 7));
            left = centre;
            centre = right;
        }
    }
}

}  // namespace

BmpConversionResult convertBmpToPng(std::span<const std::uint8_t> bmp, BmpTransparency transparency,
                                    PngDeflater& deflater, EncodedPng& png) {
    png = EncodedPng{};
    BmpLayout layout;
    if (const BmpConversionResult read = readLayout(bmp, layout); read != BmpConversionResult::Ok) return read;
    if (layout.bitsPerPixel <= 8 && !paletteIndicesFit(bmp, layout)) return BmpConversionResult::BadColourIndex;

    // Four channels asked for: stb decodes straight into RGBA (alpha 255 unless
    // a 32-bit or masked 16-bit image has an alpha channel), one allocation.
    std::int32_t width = 0, height = 0;
    std::unique_ptr<std::uint8_t, FreeMemory> decoded;
    switch (stb_decoding::decodeRgba(bmp.first(static_cast<std::size_t>(layout.pixelEnd)), decoded, width, height)) {
    case stb_decoding::Result::Ok: break;
    case stb_decoding::Result::OutOfMemory: return BmpConversionResult::OutOfMemory;
    case stb_decoding::Result::Refused: return BmpConversionResult::NotABmp;
    }
    // Already checked; stb agreeing is what makes the buffer width x height x 4.
    if (width != layout.width || height != layout.height) return BmpConversionResult::NotABmp;

    std::uint8_t* rgba = decoded.get();
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (transparency == BmpTransparency::None) {
        setAlpha(rgba, pixels, 255);
    } else {
        applyKeyColour(rgba, width, height);
        if (transparency == BmpTransparency::KeyColourSmoothEdges) smoothEdges(rgba, width, height);
    }

    switch (encodePngFromRgba({rgba, pixels * 4}, width, height, ConvertedBitmapPngLevel, deflater, png)) {
    case PngResult::Ok: return BmpConversionResult::Ok;
    case PngResult::OutOfMemory: return BmpConversionResult::OutOfMemory;
    // The limits above keep every size within what the encoder takes.
    case PngResult::BadSize:
    case PngResult::TooLarge:
    case PngResult::SizeMismatch: break;
    }
    png = EncodedPng{};
    return BmpConversionResult::TooLarge;
}

std::uint64_t bmpRgbaBytes(std::span<const std::uint8_t> bmp) {
    BmpLayout layout;
    if (readLayout(bmp, layout) != BmpConversionResult::Ok) return 0;
    return static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) * 4;
}

}  // namespace tarnwick
