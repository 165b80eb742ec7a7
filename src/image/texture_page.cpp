/*
 * Picks a texture page's decoder from its leading signature and holds the helpers that every
 * per-format decoder shares: the size check against MaxTexturePageSide and the RGBA allocation.
 * readTexturePageSize and decodeTexturePage both classify the blob with texturePageFormat and then
 * call that format's size or decode function. decodeTexturePage empties the page before decoding
 * and again on failure, so a caller never receives partial pixels.
 */
#include "image/texture_page.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "image/texture_page_decoders.h"

namespace tarnwick {

namespace page_decoders {

// Zero is tested before the limit, so a header of 0 x 20000 reports BadSize rather than TooLarge;
// once both tests pass, each side is at most 16384 and the narrowing casts are exact.
PageDecodeResult checkedSize(std::uint64_t width, std::uint64_t height, TexturePageSize& size) {
    if (width == 0 || height == 0) return PageDecodeResult::BadSize;
    if (width > MaxTexturePageSide || height > MaxTexturePageSide) return PageDecodeResult::TooLarge;
    size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    return PageDecodeResult::Ok;
}

PageDecodeResult allocatePixels(const TexturePageSize& size, DecodedPage& page) {
    // Callers pass a size that checkedSize accepted, so the product is at most 16384 x 16384 x 4 =
    // 2^30 and cannot overflow in 64 bits.
    const std::uint64_t bytes = std::uint64_t{size.width} * size.height * 4;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (pixels == nullptr) return PageDecodeResult::OutOfMemory;
    // The page takes ownership here, before any decoding, so pixels allocated for a stream that
    // later fails stay owned by the page.
    page.rgba.reset(pixels);
    page.width = size.width;
    page.height = size.height;
    return PageDecodeResult::Ok;
}

}  // namespace page_decoders

namespace {

constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool startsWith(std::span<const std::uint8_t> blob, const void* signature, std::size_t length) {
    return blob.size() >= length && std::memcmp(blob.data(), signature, length) == 0;
}

}  // namespace

// PNG is matched on its full 8-byte signature and the QOI forms on 4 bytes; a blob shorter than a
// signature falls through to Unknown.
TexturePageFormat texturePageFormat(std::span<const std::uint8_t> blob) {
    if (startsWith(blob, PngSignature, sizeof PngSignature)) return TexturePageFormat::Png;
    if (startsWith(blob, "fioq", 4)) return TexturePageFormat::Qoi;
    if (startsWith(blob, "2zoq", 4)) return TexturePageFormat::Bzip2Qoi;
    return TexturePageFormat::Unknown;
}

const char* pageDecodeProblem(PageDecodeResult result) {
    switch (result) {
    case PageDecodeResult::Ok: return "decoded";
    case PageDecodeResult::UnknownFormat: return "the page is neither PNG nor GameMaker QOI (fioq, 2zoq)";
    case PageDecodeResult::Truncated: return "the page's data ends inside its header or chunks";
    case PageDecodeResult::BadSize: return "the page's width or height is 0";
    case PageDecodeResult::TooLarge: return "the page is larger than 16384 x 16384";
    case PageDecodeResult::PngDamaged: return "the page's PNG data is damaged";
    case PageDecodeResult::QoiOverrun: return "the page's QOI stream runs past its end or past the last pixel";
    case PageDecodeResult::QoiStopsShort: return "the page's QOI stream ends before the last pixel";
    case PageDecodeResult::Bzip2Damaged: return "the page's bzip2 stream is damaged, cut short or holds no QOI page";
    case PageDecodeResult::Bzip2TooLong: return "the page's bzip2 stream holds more than its header says";
    case PageDecodeResult::Bzip2LengthMismatch: return "the page's bzip2 stream holds less than its header says";
    case PageDecodeResult::SizeMismatch: return "the QOI page inside the bzip2 stream has another size";
    case PageDecodeResult::OutOfMemory: return "out of memory for the page";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to
    // PageDecodeResult.
    return "unknown page problem";
}

PageDecodeResult readTexturePageSize(std::span<const std::uint8_t> blob, TexturePageSize& size) {
    switch (texturePageFormat(blob)) {
    case TexturePageFormat::Png: return page_decoders::pngSize(blob, size);
    case TexturePageFormat::Qoi: return page_decoders::qoiSize(blob, size);
    case TexturePageFormat::Bzip2Qoi: return page_decoders::bzip2QoiSize(blob, size);
    case TexturePageFormat::Unknown: break;
    }
    return PageDecodeResult::UnknownFormat;
}

PageDecodeResult decodeTexturePage(std::span<const std::uint8_t> blob, DecodedPage& page) {
    page = DecodedPage{};
    PageDecodeResult result = PageDecodeResult::UnknownFormat;
    switch (texturePageFormat(blob)) {
    case TexturePageFormat::Png: result = page_decoders::decodePng(blob, page); break;
    case TexturePageFormat::Qoi: result = page_decoders::decodeQoi(blob, page); break;
    case TexturePageFormat::Bzip2Qoi: result = page_decoders::decodeBzip2Qoi(blob, page); break;
    case TexturePageFormat::Unknown: break;
    }
    // decodeQoi can fail after allocatePixels has filled page, so a failure drops those pixels and
    // the size with them.
    if (result != PageDecodeResult::Ok) page = DecodedPage{};
    return result;
}

}  // namespace tarnwick
