#include "image/png_encoder.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include <libdeflate.h>

namespace tarnwick {

PngDeflater::PngDeflater() = default;
PngDeflater::~PngDeflater() = default;
PngDeflater::PngDeflater(PngDeflater&&) noexcept = default;
PngDeflater& PngDeflater::operator=(PngDeflater&&) noexcept = default;

void PngDeflater::FreeCompressor::operator()(libdeflate_compressor* c) const noexcept {
    libdeflate_free_compressor(c);
}

libdeflate_compressor* PngDeflater::compressorFor(int wanted) {
    if (!compressor || level != wanted) {
        compressor.reset();  // the old tables go before the new are allocated
        compressor.reset(libdeflate_alloc_compressor(wanted));
        level = compressor ? wanted : -1;
    }
    return compressor.get();
}

namespace {

// stb_image_write calls its compressor without a way to pass it anything, so
// the encoding in progress on this thread names its compressor here for the
// length of the call (EncodingCompressor below). Each thread sees only its own.
thread_local libdeflate_compressor* encodingCompressor = nullptr;

// stb_image_write's compressor: one zlib stream of the filtered rows. stb
// passes its global level setting as the last argument; it is ignored, the
// level being the compressor's. The memory is malloc'd, as stb frees it with free.
unsigned char* compressWithLibdeflate(unsigned char* data, int length, int* compressedLength, int /*stbLevel*/) {
    libdeflate_compressor* compressor = encodingCompressor;
    if (compressor == nullptr) return nullptr;
    // The caller's size checks keep the bound within INT_MAX.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, static_cast<std::size_t>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(bound));
    if (out == nullptr) return nullptr;
    const std::size_t size = libdeflate_zlib_compress(compressor, data, static_cast<std::size_t>(length), out, bound);
    if (size == 0) {  // cannot happen within the bound
        std::free(out);
        return nullptr;
    }
    // Give back the unused part of the worst-case buffer before stb copies the
    // stream into the file, which lowers the peak of large images.
    if (auto* fitted = static_cast<unsigned char*>(std::realloc(out, size))) out = fitted;
    *compressedLength = static_cast<int>(size);
    return out;
}

unsigned int pngCrc32(const unsigned char* bytes, int length) {
    return libdeflate_crc32(0, bytes, static_cast<std::size_t>(length));
}

}  // namespace
}  // namespace tarnwick

// The implementation is compiled here alone, its globals private to this file
// (STB_IMAGE_WRITE_STATIC): the vertical flip stays off, the level global is
// passed to compressWithLibdeflate and ignored there, and the filter global is
// set once, in fixPngFilter below.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS tarnwick::compressWithLibdeflate
#define STBIW_CRC32(buffer, length) tarnwick::pngCrc32(buffer, length)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"  // the BMP, TGA, JPEG and HDR writers
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tarnwick {
namespace {

// stb takes the filter only from its global. It is written here and nowhere
// else, once, inside the initialisation of a function-local static: the first
// encoding on any thread writes it, and every other waits for that and then
// only reads it, so concurrent encodings never race on it.
void fixPngFilter() {
    static const bool fixed = [] {
        stbi_write_force_png_filter = PngFilter;
        return true;
    }();
    static_cast<void>(fixed);
}

// Names the compressor of this thread's encoding while it runs.
class EncodingCompressor {
public:
    explicit EncodingCompressor(libdeflate_compressor* compressor) { encodingCompressor = compressor; }
    ~EncodingCompressor() { encodingCompressor = nullptr; }
    EncodingCompressor(const EncodingCompressor&) = delete;
    EncodingCompressor& operator=(const EncodingCompressor&) = delete;
};

// The bytes of a PNG beyond the compressed rows: signature, IHDR, IDAT's and IEND's framing.
constexpr std::uint64_t PngFraming = 8 + (12 + 13) + 12 + 12;

}  // namespace

PngResult checkPngSize(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return PngResult::BadSize;
    // stb computes (width * channels + 1) * height in int; it is checked for 4
    // channels whether or not the image turns out to be opaque. With both
    // sizes below 2^31 the products fit 64 bits. The bound is the one for any
    // level, so that the check does not depend on it.
    const std::uint64_t filtered = (static_cast<std::uint64_t>(width) * 4 + 1) * static_cast<std::uint64_t>(height);
    if (filtered > INT_MAX ||
        libdeflate_zlib_compress_bound(nullptr, static_cast<std::size_t>(filtered)) + PngFraming > INT_MAX) {
        return PngResult::TooLarge;
    }
    return PngResult::Ok;
}

namespace {

PngResult checkSize(std::size_t pixelBytes, std::int32_t width, std::int32_t height) {
    if (const PngResult size = checkPngSize(width, height); size != PngResult::Ok) return size;
    if (!isPixelLength(pixelBytes, width, height)) return PngResult::SizeMismatch;
    return PngResult::Ok;
}

bool allOpaque(std::span<const std::uint8_t> fourChannels) {
    for (std::size_t i = 3; i < fourChannels.size(); i += 4) {
        if (fourChannels[i] != 255) return false;
    }
    return true;
}

PngResult encode(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int channels, int level,
                 PngDeflater& deflater, EncodedPng& png) {
    fixPngFilter();
    libdeflate_compressor* compressor = deflater.compressorFor(level);
    if (compressor == nullptr) return PngResult::OutOfMemory;
    const EncodingCompressor encoding(compressor);
    int length = 0;
    png.data.reset(stbi_write_png_to_mem(pixels, 0, width, height, channels, &length));
    if (!png.data) return PngResult::OutOfMemory;
    png.size = static_cast<std::size_t>(length);
    return PngResult::Ok;
}

// B, G, R, A or R, G, B, A in; R, G, B, A or R, G, B out. redAt is 2 for BGRA, 0 for RGBA.
std::unique_ptr<std::uint8_t[]> copyPixels(std::span<const std::uint8_t> in, int redAt, int outChannels) {
    const std::size_t pixels = in.size() / 4;
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[pixels * static_cast<std::size_t>(outChannels)]);
    if (!out) return out;
    const int blueAt = 2 - redAt;
    const std::uint8_t* from = in.data();
    std::uint8_t* to = out.get();
    for (std::size_t i = 0; i < pixels; ++i, from += 4, to += outChannels) {
        to[0] = from[redAt];
        to[1] = from[1];
        to[2] = from[blueAt];
        if (outChannels == 4) to[3] = from[3];
    }
    return out;
}

PngResult encodeFourChannels(std::span<const std::uint8_t> pixels, std::int32_t width, std::int32_t height,
                             int redAt, int level, PngDeflater& deflater, EncodedPng& png) {
    png = EncodedPng{};
    if (const PngResult size = checkSize(pixels.size(), width, height); size != PngResult::Ok) return size;
    const int channels = allOpaque(pixels) ? 3 : 4;
    if (channels == 4 && redAt == 0) return encode(pixels.data(), width, height, 4, level, deflater, png);
    const auto copy = copyPixels(pixels, redAt, channels);
    if (!copy) return PngResult::OutOfMemory;
    return encode(copy.get(), width, height, channels, level, deflater, png);
}

}  // namespace

PngResult encodePngFromBgra(std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height, int level,
                            PngDeflater& deflater, EncodedPng& png) {
    return encodeFourChannels(bgra, width, height, 2, level, deflater, png);
}

PngResult encodePngFromRgba(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height, int level,
                            PngDeflater& deflater, EncodedPng& png) {
    return encodeFourChannels(rgba, width, height, 0, level, deflater, png);
}

PngResult encodePngFromBgraInPlace(std::span<std::uint8_t> bgra, std::int32_t width, std::int32_t height,
                                   int level, PngDeflater& deflater, EncodedPng& png) {
    png = EncodedPng{};
    if (const PngResult size = checkSize(bgra.size(), width, height); size != PngResult::Ok) return size;
    const std::size_t pixels = bgra.size() / 4;
    std::uint8_t* p = bgra.data();
    if (allOpaque(bgra)) {
        // Pixel i moves from bytes 4i.. to 3i..: never past its own first
        // byte, so each pixel is read whole before anything is written over it.
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t blue = p[4 * i], green = p[4 * i + 1], red = p[4 * i + 2];
            p[3 * i] = red;
            p[3 * i + 1] = green;
            p[3 * i + 2] = blue;
        }
        return encode(p, width, height, 3, level, deflater, png);
    }
    for (std::size_t i = 0; i < pixels; ++i) std::swap(p[4 * i], p[4 * i + 2]);
    return encode(p, width, height, 4, level, deflater, png);
}

}  // namespace tarnwick
