// Texture pages stored as PNG files, decoded by stb_image (stb_decoding.h).
#include <cstring>

#include "image/texture_page_decoders.h"

#include "image/stb_decoding.h"

namespace tarnwick::page_decoders {

namespace {

static_assert(MaxTexturePageSide <= stb_decoding::MaxSide);

constexpr std::size_t SignatureBytes = 8;
constexpr std::size_t ChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t IhdrEnd = SignatureBytes + ChunkOverhead + 13;

// Deflate turns one byte into at most 1032 (a 258-byte match in two bits), so
// IDAT data of n bytes holds at most 1032 n bytes of filtered rows.
constexpr std::uint64_t DeflateMostExpansion = 1032;

// PNG stores its numbers most significant byte first.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Bits a pixel of a PNG's colour type and bit depth, or 0 for a combination
// the format does not have.
std::uint64_t bitsPerPixel(std::uint8_t colourType, std::uint8_t depth) {
    const auto depthIn = [depth](std::initializer_list<int> allowed) {
        for (const int d : allowed) {
            if (d == depth) return true;
        }
        return false;
    };
    switch (colourType) {
    case 0: return depthIn({1, 2, 4, 8, 16}) ? depth : 0;           // grey
    case 2: return depthIn({8, 16}) ? 3u * depth : 0;               // RGB
    case 3: return depthIn({1, 2, 4, 8}) ? depth : 0;               // palette
    case 4: return depthIn({8, 16}) ? 2u * depth : 0;               // grey and alpha
    case 6: return depthIn({8, 16}) ? 4u * depth : 0;               // RGBA
    default: return 0;
    }
}

// Walks the chunks of a PNG file up to IEND: the file's length, or 0 when the
// chunks run past the end of png first, and the bytes of its IDAT chunks.
std::size_t walkChunks(std::span<const std::uint8_t> png, std::uint64_t& idat) {
    idat = 0;
    std::uint64_t at = SignatureBytes;
    while (at + ChunkOverhead <= png.size()) {
        const std::uint64_t length = bigEndian32(png.data() + at);
        const std::uint64_t next = at + ChunkOverhead + length;
        if (next > png.size()) return 0;
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) idat += length;
        if (std::memcmp(png.data() + at + 4, "IEND", 4) == 0) return static_cast<std::size_t>(next);
        at = next;
    }
    return 0;
}

}  // namespace

PageDecodeResult pngSize(std::span<const std::uint8_t> blob, TexturePageSize& size) {
    if (blob.size() < IhdrEnd) return PageDecodeResult::Truncated;
    const std::uint8_t* ihdr = blob.data() + SignatureBytes;
    if (bigEndian32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return PageDecodeResult::PngDamaged;
    return checkedSize(bigEndian32(ihdr + 8), bigEndian32(ihdr + 12), size);
}

PageDecodeResult decodePng(std::span<const std::uint8_t> blob, DecodedPage& page) {
    TexturePageSize size;
    if (const PageDecodeResult result = pngSize(blob, size); result != PageDecodeResult::Ok) return result;
    std::uint64_t idat = 0;
    const std::size_t length = walkChunks(blob, idat);
    if (length == 0) return PageDecodeResult::Truncated;
    const std::uint8_t* ihdr = blob.data() + SignatureBytes + 8;
    const std::uint64_t bits = bitsPerPixel(ihdr[9], ihdr[8]);
    if (bits == 0) return PageDecodeResult::PngDamaged;
    // The filtered rows of a non-interlaced image (an interlaced one has more):
    // more than the IDAT data can inflate to means the file lies about its size,
    // found here before stb_image allocates for it.
    const std::uint64_t rows = std::uint64_t{size.height} * (1 + (std::uint64_t{size.width} * bits + 7) / 8);
    if (rows > DeflateMostExpansion * idat) return PageDecodeResult::PngDamaged;
    std::int32_t width = 0;
    std::int32_t height = 0;
    switch (stb_decoding::decodeRgba(blob.first(length), page.rgba, width, height)) {
    case stb_decoding::Result::Ok: break;
    case stb_decoding::Result::OutOfMemory: return PageDecodeResult::OutOfMemory;
    case stb_decoding::Result::Refused: return PageDecodeResult::PngDamaged;
    }
    page.width = static_cast<std::uint32_t>(width);
    page.height = static_cast<std::uint32_t>(height);
    return PageDecodeResult::Ok;
}

}  // namespace tarnwick::page_decoders

namespace tarnwick {

std::size_t pngFileLength(std::span<const std::uint8_t> blob) {
    if (texturePageFormat(blob) != TexturePageFormat::Png) return 0;
    std::uint64_t idat = 0;
    return page_decoders::walkChunks(blob, idat);
}

}  // namespace tarnwick
