// Converting the BMP images of 5.3a, 6.x and 7.0 projects to PNG files.
//
// These projects store every sprite sub-image, background and settings image as
// a BMP file (in practice 24 bits a pixel, a 40-byte header, rows bottom-up).
// Their transparency is not in the picture but in flags of the resource: when a
// sprite or background is "transparent", every pixel of the colour of the
// bottom-left pixel is see-through, and a sprite with "smooth edges" as well
// makes the pixels beside those partly see-through. A conversion gives the PNG
// that Game Maker 8.1 makes of the same image when it opens such a project:
// colours exactly the BMP's, alpha from the rule.
//
// stb_image decodes the BMP (1, 4, 8, 16, 24 or 32 bits a pixel, uncompressed
// or with colour masks, bottom-up or top-down), from memory. Before stb runs,
// the header is checked more strictly than stb does, so that an image is either
// decoded to exactly its stored colours or refused: pixel rows that the block
// does not hold in full, a palette index beyond the palette, sizes beyond the
// limits below. The PNG is made by encodePngFromRgba (png_encoder.h) at
// ConvertedBitmapPngLevel.
//
// A conversion keeps no state between calls and touches no state another call
// writes, so any number of threads may convert at once, each with its own
// PngDeflater. Nothing here throws.
#pragma once

#include <cstdint>
#include <span>

#include "image/png_encoder.h"

namespace tarnwick {

// Which pixels become see-through.
enum class BmpTransparency : std::int32_t {
    // Every pixel opaque: settings images, and sprites and backgrounds whose
    // "transparent" flag is 0.
    None = 0,
    // Each pixel whose colour equals the bottom-left pixel's gets alpha 0 (its
    // colour kept); every other pixel is opaque. Transparent backgrounds, and
    // transparent sprites without smooth edges (5.3a sprites always).
    KeyColour = 1,
    // KeyColour, and every other pixel gets alpha 255 - 32 x min(k, 7), where k
    // is how many of its 8 neighbours inside the image have alpha 0.
    // Transparent sprites with "smooth edges" (6.x and 7.0).
    KeyColourSmoothEdges = 2,
};

// The largest width and height a BMP may have, and the largest decoded image
// (width x height x 4 bytes of RGBA). Game Maker's images are far smaller; the
// bound keeps a lying header from asking for gigabytes, and keeps every size
// within the int arithmetic of stb_image and of the PNG encoder.
inline constexpr std::int32_t MaxBmpSide = 1 << 16;
inline constexpr std::uint64_t MaxBmpRgbaBytes = std::uint64_t{1} << 30;

enum class BmpConversionResult : std::int32_t {
    Ok = 0,              // png holds the whole PNG file
    NotABmp = 1,         // not a BMP stb_image decodes: no "BM" signature, an info header
                         // of a size other than 12, 40, 56, 108 or 124 bytes, planes other
                         // than 1, bits a pixel other than 1, 4, 8, 16, 24 or 32, run-length
                         // or embedded JPEG/PNG compression, colour masks it cannot use,
                         // pixels of 16 to 32 bits that do not start where the headers
                         // end, or a palette of no entries or more than 256
    Truncated = 2,       // the headers, or the pixel rows the header describes (every row
                         // padded to 4 bytes), run past the end of the block
    BadSize = 3,         // width 0 or negative, height 0, or height -2^31
    TooLarge = 4,        // width or height above MaxBmpSide, width x height x 4 above
                         // MaxBmpRgbaBytes, or the pixels end beyond 2^31 - 1 bytes into
                         // the block (stb_image takes the length as an int); checked
                         // before anything is allocated
    BadColourIndex = 5,  // a pixel of a 1, 4 or 8-bit BMP names a colour beyond its palette
    OutOfMemory = 6,     // the decoded pixels or the encoder's buffers could not be allocated
};

// Decodes the BMP file in bmp and encodes it as a PNG with alpha from
// transparency: 8 bits a channel, RGBA, or RGB when every pixel is opaque. The
// PNG's R, G, B are the BMP's colours exactly (a 16-bit BMP's 5 or 6-bit
// channels widened as stb_image does, the high bits repeated in the low ones).
// Alpha comes from transparency alone, whatever a 32-bit BMP holds in its
// fourth byte: Game Maker 5 to 7 take transparency only from the resource's
// flags, and in the usual 40-byte header without masks that byte is reserved,
// not alpha (real projects hold 24-bit images only). Bytes after the pixel rows are
// ignored. Where several results apply, the checks' order decides: signature,
// headers present, header fields, width and height, palette and pixel offset,
// pixel rows present, palette indices, then stb_image and the encoder. Nothing
// is allocated before the checks pass. On Ok png holds the file; on any other
// result png is emptied.
//
// Peak memory, besides bmp and the deflater's compressor: the decoded RGBA
// pixels (width x height x 4 bytes, stb's, the only copy), and what
// encodePngFromRgba needs for them, which at worst (pixels that do not
// compress) comes to 3.1 times the RGBA bytes in all when some pixel is
// see-through, and 3.3 times when every pixel is opaque (the encoder's RGB
// copy). The transparency passes work in place and allocate nothing.
BmpConversionResult convertBmpToPng(std::span<const std::uint8_t> bmp, BmpTransparency transparency,
                                    PngDeflater& deflater, EncodedPng& png);

// The bytes of the RGBA image a conversion of bmp would decode (width x height
// x 4, as its headers say), or 0 when its headers would be refused. Lets a
// caller account for the memory a conversion needs before it runs.
std::uint64_t bmpRgbaBytes(std::span<const std::uint8_t> bmp);

}  // namespace tarnwick
