/*
 * Decodes PNG bytes with stb_image into four-channel pixels, and swaps the red and blue bytes of
 * each pixel.
 */
#include "png_decoding.h"

#include <memory>
#include <utility>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace coretest {

std::optional<DecodedPng> decodePng(const std::vector<std::uint8_t>& file) {
    DecodedPng png;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &png.width, &png.height,
                              &png.channelsInFile, 4),
        stbi_image_free);
    if (!pixels) return std::nullopt;
    // The buffer holds width × height × 4 bytes, since four channels were asked for whatever the
    // file stores; the product is widened before multiplying.
    png.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(png.width) * png.height * 4);
    return png;
}

std::vector<std::uint8_t> bgraToRgba(std::vector<std::uint8_t> pixels) {
    // A tail shorter than a whole pixel is left as it is.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

}  // namespace coretest
