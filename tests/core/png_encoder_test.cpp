// PNG encoding of stored pixels: every PNG is decoded back (stb_image, with its
// own inflater) and must give exactly the input pixels, colour under alpha 0
// included; opaque images become RGB; sizes the encoder cannot hold are refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/png_encoder.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

using namespace tarnwick;

namespace {

using Pixels = std::vector<std::uint8_t>;

struct Rgba {
    std::uint8_t r, g, b, a;
};

// Pixels of an image case in both orders the encoder takes.
struct ImageCase {
    std::string name;
    std::int32_t width;
    std::int32_t height;
    int expectedChannels;  // in the PNG: 3 when every alpha is 255
    Rgba (*paint)(int x, int y);
};

Pixels paintRgba(const ImageCase& c) {
    Pixels rgba;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const Rgba p = c.paint(x, y);
            rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return rgba;
}

Pixels swapRedBlue(Pixels pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

struct Decoded {
    int width = 0, height = 0, channelsInFile = 0;
    Pixels rgba;
};

Decoded decode(const EncodedPng& png) {
    Decoded d;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(png.data.get(), static_cast<int>(png.size), &d.width, &d.height, &d.channelsInFile, 4),
        stbi_image_free);
    if (pixels) d.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(d.width) * d.height * 4);
    return d;
}

std::uint8_t byte(int v) { return static_cast<std::uint8_t>(v); }

const ImageCase imageCases[] = {
    {"OneOpaquePixel", 1, 1, 3, [](int, int) { return Rgba{200, 100, 50, 255}; }},
    {"OneTransparentPixelKeepsItsColour", 1, 1, 4, [](int, int) { return Rgba{64, 255, 64, 0}; }},
    {"OpaqueGradientOddWidth", 7, 5, 3,
     [](int x, int y) { return Rgba{byte(x * 36), byte(y * 50), byte(255 - x * 30), 255}; }},
    // The old green key colour under alpha 0 around an opaque middle: the colour must survive.
    {"KeyColourUnderZeroAlpha", 9, 4, 4,
     [](int x, int y) {
         const bool inside = x > 1 && x < 7 && y > 0 && y < 3;
         return inside ? Rgba{byte(20 * x), 30, 200, 255} : Rgba{64, 255, 64, 0};
     }},
    // Soft alpha edges with colour brighter than the alpha: straight, not premultiplied.
    {"PartialAlphaOddWidth", 13, 3, 4,
     [](int x, int y) { return Rgba{250, byte(10 * x), byte(80 * y), byte(x * 19 + 3)}; }},
    {"OneColumn", 1, 6, 4, [](int, int y) { return Rgba{byte(y), byte(2 * y), 255, byte(255 - y)}; }},
    // Long enough that every filter has rows above and pixels to the left to work with.
    {"LargerSpriteWithNoise", 61, 37, 4,
     [](int x, int y) {
         const unsigned noise = (static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 27;
         const int dx = x - 30, dy = y - 18;
         const int d2 = dx * dx + dy * dy;
         const std::uint8_t alpha = d2 < 200 ? 255 : d2 < 260 ? byte(255 - (d2 - 200) * 4) : 0;
         return Rgba{byte(x * 4 + noise), byte(y * 6), byte(128 + noise), alpha};
     }},
};

bool sameBytes(const EncodedPng& a, const EncodedPng& b) {
    return std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end());
}

// One deflater for every case and level, as a thread keeps it: what it
// compressed before, at whatever level, must not change the next file.
TEST(PngEncoder, DecodesToTheInputPixelsFromBothOrders) {
    PngDeflater deflater;
    for (const ImageCase& c : imageCases) {
        for (const int level : {StoredPixelsPngLevel, ConvertedBitmapPngLevel, 12}) {
            SCOPED_TRACE(c.name + " at level " + std::to_string(level));
            const Pixels rgba = paintRgba(c);
            const Pixels bgra = swapRedBlue(rgba);
            Pixels ownBgra = bgra;
            EncodedPng fromBgra, fromRgba, inPlace, fresh;
            ASSERT_EQ(encodePngFromBgra(bgra, c.width, c.height, level, deflater, fromBgra), PngResult::Ok);
            ASSERT_EQ(encodePngFromRgba(rgba, c.width, c.height, level, deflater, fromRgba), PngResult::Ok);
            ASSERT_EQ(encodePngFromBgraInPlace(ownBgra, c.width, c.height, level, deflater, inPlace), PngResult::Ok);
            PngDeflater freshDeflater;
            ASSERT_EQ(encodePngFromRgba(rgba, c.width, c.height, level, freshDeflater, fresh), PngResult::Ok);
            for (const EncodedPng* png : {&fromBgra, &fromRgba, &inPlace}) {
                const Decoded d = decode(*png);
                ASSERT_FALSE(d.rgba.empty()) << stbi_failure_reason();
                EXPECT_EQ(d.width, c.width);
                EXPECT_EQ(d.height, c.height);
                EXPECT_EQ(d.channelsInFile, c.expectedChannels);
                EXPECT_EQ(d.rgba, rgba);
            }
            // The same pixels give the same file whichever order they came in,
            // and whatever the deflater compressed before.
            EXPECT_TRUE(sameBytes(fromBgra, fromRgba));
            EXPECT_TRUE(sameBytes(fromBgra, inPlace));
            EXPECT_TRUE(sameBytes(fromBgra, fresh));
        }
    }
}

TEST(PngEncoder, RefusesWhatItCannotEncodeAndLeavesNoFile) {
    struct Refusal {
        std::string name;
        std::int32_t width;
        std::int32_t height;
        std::size_t pixelBytes;
        PngResult expected;
    };
    // 4096 columns give 16,385 filtered bytes a row: 131,064 rows still fit an
    // int, but the bound for compressing them does not; 130,000 rows fit both.
    const Refusal refusals[] = {
        {"ZeroWidth", 0, 4, 0, PngResult::BadSize},
        {"ZeroHeight", 4, 0, 0, PngResult::BadSize},
        {"NegativeWidth", -1, 4, 16, PngResult::BadSize},
        {"NegativeHeight", 2, INT_MIN, 8, PngResult::BadSize},
        {"WidthTimesFourOverflowsInt", INT_MAX / 4 + 1, 1, 0, PngResult::TooLarge},
        {"LargestSizesOverflow", INT_MAX, INT_MAX, 0, PngResult::TooLarge},
        {"FilteredRowsOverflowInt", 1 << 14, 1 << 15, 0, PngResult::TooLarge},
        {"CompressedBoundOverflowsInt", 4096, 131064, 0, PngResult::TooLarge},
        {"JustWithinTheLimits", 4096, 130000, 0, PngResult::SizeMismatch},
        {"OneByteShort", 3, 2, 23, PngResult::SizeMismatch},
        {"OneByteOver", 3, 2, 25, PngResult::SizeMismatch},
    };
    const Pixels pixels(64, 255);
    PngDeflater deflater;
    const auto encodeBgra = [&](std::span<const std::uint8_t> bgra, std::int32_t width, std::int32_t height,
                                EncodedPng& png) {
        return encodePngFromBgra(bgra, width, height, StoredPixelsPngLevel, deflater, png);
    };
    const auto encodeRgba = [&](std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height,
                                EncodedPng& png) {
        return encodePngFromRgba(rgba, width, height, StoredPixelsPngLevel, deflater, png);
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const std::span<const std::uint8_t> span(pixels.data(), r.pixelBytes);
        for (const auto& encode : {std::function(encodeBgra), std::function(encodeRgba)}) {
            EncodedPng png;
            ASSERT_EQ(encode(pixels, 4, 4, png), PngResult::Ok);  // a file from before
            EXPECT_EQ(encode(span, r.width, r.height, png), r.expected);
            EXPECT_EQ(png.data, nullptr);
            EXPECT_EQ(png.size, 0u);
        }
        // In place: the same refusal, and the pixels are left as they were.
        Pixels own(r.pixelBytes);
        for (std::size_t i = 0; i < own.size(); ++i) own[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const Pixels before = own;
        EncodedPng png;
        ASSERT_EQ(encodeBgra(pixels, 4, 4, png), PngResult::Ok);
        EXPECT_EQ(encodePngFromBgraInPlace(own, r.width, r.height, StoredPixelsPngLevel, deflater, png), r.expected);
        EXPECT_EQ(png.data, nullptr);
        EXPECT_EQ(own, before);
    }
}

}  // namespace
