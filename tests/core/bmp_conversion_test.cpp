// BMP to PNG conversion: small pictures, each through every BMP layout stb_image
// reads, give exactly the expected colours with the alpha the transparency rule
// gives (worked out by hand below); broken BMPs are refused with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "project_writer.h"
#include "image/bmp_conversion.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

using namespace tarnwick;
using fixture::Bytes;

namespace {

// Picture rows are drawn with letters, top row first; the bottom-left letter
// gives the key colour. p, q and r differ from k by one in one channel.
std::uint32_t colourOf(char letter) {
    switch (letter) {
    case 'k': return 0xC040A0;
    case 'p': return 0xC140A0;
    case 'q': return 0xC041A0;
    case 'r': return 0xC0409F;
    case 'a': return 0x102030;
    case 'b': return 0xF0E0D0;
    case 'c': return 0x7F7F7F;
    case 'z': return 0x000000;  // black, what a decoder reading past the data sees
    default: return 0xFFFFFF;
    }
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, top row first
};

Picture draw(const std::vector<std::string>& rows) {
    Picture picture{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
    for (const std::string& row : rows)
        for (char letter : row) picture.rgb.push_back(colourOf(letter));
    return picture;
}

struct Decoded {
    int width = 0, height = 0;
    Bytes rgba;
};

Decoded decodePng(const EncodedPng& png) {
    Decoded d;
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(png.data.get(), static_cast<int>(png.size), &d.width, &d.height, &channels, 4),
        stbi_image_free);
    if (pixels) d.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(d.width) * d.height * 4);
    return d;
}

// One BMP layout a picture is stored in.
struct Layout {
    std::string name;
    int maxColours;  // pictures with more colours cannot take this layout
    Bytes (*store)(const Picture&);
};

// The picture's colours as a palette (the key colour a second time at the end,
// used by every other key pixel: colours decide, not indices) and its indices.
Bytes storePaletted(const Picture& picture, int bits, bool topDown) {
    fixture::BmpFormat format{bits, topDown, {}, 0x5A};
    std::vector<std::uint32_t> indices;
    const std::uint32_t key = picture.rgb[picture.rgb.size() - static_cast<std::size_t>(picture.width)];
    bool useCopy = false;
    for (std::uint32_t colour : picture.rgb) {
        auto found = std::find(format.palette.begin(), format.palette.end(), colour);
        if (found == format.palette.end()) found = format.palette.insert(found, colour);
        indices.push_back(static_cast<std::uint32_t>(found - format.palette.begin()));
    }
    const auto copyIndex = static_cast<std::uint32_t>(format.palette.size());
    if (format.palette.size() < (1u << bits)) {
        format.palette.push_back(key);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (picture.rgb[i] == key && (useCopy = !useCopy)) indices[i] = copyIndex;
        }
    }
    return fixture::bmpFromValues(picture.width, picture.height, indices, format);
}

const Layout layouts[] = {
    {"24BitBottomUp", INT_MAX, [](const Picture& p) { return fixture::bmpFromPixels(p.width, p.height, p.rgb); }},
    {"24BitTopDownWithPaddingAndTrailingBytes", INT_MAX,
     [](const Picture& p) {
         Bytes bmp = fixture::bmpFromValues(p.width, p.height, p.rgb, {24, true, {}, 0xA5});
         bmp.insert(bmp.end(), {0xC0, 0x40, 0xA0, 0x00});  // bytes after the rows are not pixels
         return bmp;
     }},
    // The fourth byte, 0 to 255 over the picture, is not alpha.
    {"32BitWithFourthByte", INT_MAX,
     [](const Picture& p) {
         std::vector<std::uint32_t> argb = p.rgb;
         for (std::size_t i = 0; i < argb.size(); ++i) argb[i] |= static_cast<std::uint32_t>(i * 97 % 256) << 24;
         return fixture::bmpFromValues(p.width, p.height, argb, {32, false, {}, 0});
     }},
    {"8BitPalettedBottomUp", 255, [](const Picture& p) { return storePaletted(p, 8, false); }},
    {"4BitPalettedTopDown", 15, [](const Picture& p) { return storePaletted(p, 4, true); }},
    {"1BitPaletted", 2, [](const Picture& p) { return storePaletted(p, 1, false); }},
};

struct PictureCase {
    std::string name;
    std::vector<std::string> rows;
    BmpTransparency rule;
    std::vector<int> alpha;  // expected, top row first; empty: every pixel 255
};

constexpr auto None = BmpTransparency::None;
constexpr auto Key = BmpTransparency::KeyColour;
constexpr auto Smooth = BmpTransparency::KeyColourSmoothEdges;

// Smooth edges: a pixel that is not key-coloured gets 255 - 32 x min(k, 7) for k
// key-coloured neighbours: k = 0..8 gives 255, 223, 191, 159, 127, 95, 63, 31, 31.
const PictureCase pictureCases[] = {
    {"TransparentOffKeepsTheKeyColourOpaque", {"kak", "pkq", "kkr"}, None, {}},
    {"KeyColourWhereverItIsNotItsNeighbours",
     {"apkqk",
      "rzkbk",
      "kcakw"},
     Key,
     {255, 255, 0, 255, 0,
      255, 255, 0, 255, 0,
      0, 255, 255, 0, 255}},
    // The top-left colour is elsewhere too: it must not be taken for the key.
    {"KeyColourOnlyAtTheBottomLeft",
     {"ab",
      "za",
      "kb"},
     Key,
     {255, 255,
      255, 255,
      0, 255}},
    {"OnePixelKey", {"k"}, Key, {0}},
    {"OnePixelSmooth", {"k"}, Smooth, {0}},
    {"OnePixelOpaque", {"k"}, None, {}},
    {"SmoothOneAndTwo",
     {"aaa",
      "aka",
      "kaa"},
     Smooth,
     {223, 223, 223,
      191, 0, 223,
      0, 191, 223}},
    {"SmoothZeroTwoAndFive",
     {"kbb",
      "kab",
      "kkk"},
     Smooth,
     {0, 191, 255,
      0, 95, 191,
      0, 0, 0}},
    {"SmoothFourAndSix",
     {"kkk",
      "bab",
      "kkk"},
     Smooth,
     {0, 0, 0,
      127, 63, 127,
      0, 0, 0}},
    {"SmoothSevenAndTwo",
     {"kkb",
      "kak",
      "kkk"},
     Smooth,
     {0, 0, 191,
      0, 31, 0,
      0, 0, 0}},
    {"SmoothEight",
     {"kkk",
      "kak",
      "kkk"},
     Smooth,
     {0, 0, 0,
      0, 31, 0,
      0, 0, 0}},
    // Corners see 3 neighbours, edges 5; none beyond the image or across rows.
    {"SmoothCornersAndEdges",
     {"akkb",
      "kkkk",
      "akkk",
      "kkkc"},
     Smooth,
     {159, 0, 0, 159,
      0, 0, 0, 0,
      95, 0, 0, 0,
      0, 0, 0, 159}},
    {"SmoothOneColumn", {"a", "k", "b", "k"}, Smooth, {223, 0, 191, 0}},
    // Without smooth edges the same picture has only 0 and 255.
    {"KeyWithoutSmoothing",
     {"kkb",
      "kak",
      "kkk"},
     Key,
     {0, 0, 255,
      0, 255, 0,
      0, 0, 0}},
};

Bytes expectedRgba(const Picture& picture, const std::vector<int>& alpha) {
    Bytes rgba;
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        const std::uint32_t c = picture.rgb[i];
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(alpha.empty() ? 255 : alpha[i])});
    }
    return rgba;
}

int colourCount(const Picture& picture) {
    std::vector<std::uint32_t> colours = picture.rgb;
    std::sort(colours.begin(), colours.end());
    return static_cast<int>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

TEST(BmpConversion, EveryLayoutGivesTheStoredColoursWithTheRulesAlpha) {
    PngDeflater deflater;
    for (const PictureCase& c : pictureCases) {
        const Picture picture = draw(c.rows);
        ASSERT_TRUE(c.alpha.empty() || c.alpha.size() == picture.rgb.size()) << c.name;
        const Bytes expected = expectedRgba(picture, c.alpha);
        for (const Layout& layout : layouts) {
            if (colourCount(picture) > layout.maxColours) continue;
            SCOPED_TRACE(c.name + " as " + layout.name);
            EncodedPng png;
            ASSERT_EQ(convertBmpToPng(layout.store(picture), c.rule, deflater, png), BmpConversionResult::Ok);
            const Decoded decoded = decodePng(png);
            EXPECT_EQ(decoded.width, picture.width);
            EXPECT_EQ(decoded.height, picture.height);
            EXPECT_EQ(decoded.rgba, expected);
        }
    }
}

using fixture::put16;
using fixture::put32;

// Header fields of a BMP with a 40-byte header.
constexpr std::size_t PixelOffsetAt = 10, InfoSizeAt = 14, WidthAt = 18, HeightAt = 22, PlanesAt = 26, BitsAt = 28,
                      CompressionAt = 30;

// 3 x 2 pixels, 24 bits: rows of 9 bytes and 3 of padding.
Bytes goodBmp() { return fixture::makeBmp(3, 2, [](int x, int y) { return 0x102030u * static_cast<std::uint32_t>(x + y); }); }

// 3 x 2 pixels, 8 bits, a palette of two colours.
Bytes palettedBmp(int bits = 8) {
    return fixture::bmpFromValues(3, 2, {0, 1, 0, 1, 1, 0}, {bits, false, {0x112233, 0x445566}, 0});
}

// A copy of exactly the changed bytes, so that AddressSanitizer sees any read past them.
template <typename Change>
Bytes changed(Bytes bmp, Change&& change) {
    change(bmp);
    return Bytes(bmp.begin(), bmp.end());
}

TEST(BmpConversion, RefusesBrokenBmpsWithTheirReasonAndLeavesNoFile) {
    struct Broken {
        std::string name;
        Bytes bmp;
        BmpConversionResult expected;
    };
    using R = BmpConversionResult;
    const Broken cases[] = {
        {"Empty", {}, R::NotABmp},
        {"NoSignature", changed(goodBmp(), [](Bytes& b) { b[1] = 'X'; }), R::NotABmp},
        {"CutInTheFileHeader", changed(goodBmp(), [](Bytes& b) { b.resize(12); }), R::Truncated},
        {"CutInTheHeight", changed(goodBmp(), [](Bytes& b) { b.resize(24); }), R::Truncated},
        {"UnknownInfoHeaderSize", changed(goodBmp(), [](Bytes& b) { put32(b, InfoSizeAt, 64); }), R::NotABmp},
        {"TwoPlanes", changed(goodBmp(), [](Bytes& b) { put16(b, PlanesAt, 2); }), R::NotABmp},
        {"TwoBitsAPixel", changed(goodBmp(), [](Bytes& b) { put16(b, BitsAt, 2); }), R::NotABmp},
        // Shorter than its rows, as run-length data is: refused for the encoding, not the size.
        {"RunLengthEncoded", changed(palettedBmp(), [](Bytes& b) { put32(b, CompressionAt, 1); b.resize(b.size() - 4); }),
         R::NotABmp},
        {"ColourMasksOn24Bits", changed(goodBmp(), [](Bytes& b) { put32(b, CompressionAt, 3); }), R::NotABmp},
        {"ZeroWidth", changed(goodBmp(), [](Bytes& b) { put32(b, WidthAt, 0); }), R::BadSize},
        {"NegativeWidth", changed(goodBmp(), [](Bytes& b) { put32(b, WidthAt, static_cast<std::uint32_t>(-3)); }),
         R::BadSize},
        {"ZeroHeight", changed(goodBmp(), [](Bytes& b) { put32(b, HeightAt, 0); }), R::BadSize},
        {"SmallestHeight", changed(goodBmp(), [](Bytes& b) { put32(b, HeightAt, 0x80000000u); }), R::BadSize},
        {"WidthAboveTheLimit", changed(goodBmp(), [](Bytes& b) { put32(b, WidthAt, MaxBmpSide + 1); }), R::TooLarge},
        {"TopDownHeightAboveTheLimit",
         changed(goodBmp(), [](Bytes& b) { put32(b, HeightAt, static_cast<std::uint32_t>(-(MaxBmpSide + 1))); }),
         R::TooLarge},
        // 2^16 x 2^16 pixels: 2^32, which is 0 in 32-bit arithmetic.
        {"WidthTimesHeightOverflows",
         changed(goodBmp(), [](Bytes& b) { put32(b, WidthAt, MaxBmpSide); put32(b, HeightAt, MaxBmpSide); }),
         R::TooLarge},
        {"OneRowAboveTheRgbaLimit",
         changed(goodBmp(), [](Bytes& b) { put32(b, WidthAt, 1 << 14); put32(b, HeightAt, (1 << 14) + 1); }),
         R::TooLarge},
        {"AtTheRgbaLimitButNoPixels",
         changed(goodBmp(), [](Bytes& b) { put32(b, WidthAt, 1 << 14); put32(b, HeightAt, 1 << 14); }),
         R::Truncated},
        {"HeaderClaimsMoreRows", changed(goodBmp(), [](Bytes& b) { put32(b, HeightAt, 3); }), R::Truncated},
        {"HeaderClaimsWiderRows", changed(goodBmp(), [](Bytes& b) { put32(b, WidthAt, 5); }), R::Truncated},
        {"PixelsCutShort", changed(goodBmp(), [](Bytes& b) { b.resize(b.size() - 4); }), R::Truncated},
        {"LastRowWithoutPadding", changed(goodBmp(), [](Bytes& b) { b.resize(b.size() - 3); }), R::Truncated},
        {"PixelsAfterAGap", changed(goodBmp(), [](Bytes& b) { put32(b, PixelOffsetAt, 58); }), R::NotABmp},
        {"PixelOffsetBeyondInt", changed(goodBmp(), [](Bytes& b) { put32(b, PixelOffsetAt, 0x80000036u); }),
         R::NotABmp},
        {"PaletteOfNoEntries", changed(palettedBmp(), [](Bytes& b) { put32(b, PixelOffsetAt, 54); }), R::NotABmp},
        {"PixelOffsetInsideTheHeader", changed(palettedBmp(), [](Bytes& b) { put32(b, PixelOffsetAt, 30); }),
         R::NotABmp},
        {"PaletteOf257Entries", changed(palettedBmp(), [](Bytes& b) { put32(b, PixelOffsetAt, 54 + 257 * 4); }),
         R::NotABmp},
        {"IndexBeyondThePalette", changed(palettedBmp(), [](Bytes& b) { b[b.size() - 6] = 2; }), R::BadColourIndex},
        // Top row, third pixel: the high nibble of its second byte.
        {"FourBitIndexBeyondThePalette", changed(palettedBmp(4), [](Bytes& b) { b[b.size() - 3] = 0x20; }),
         R::BadColourIndex},
        {"OneBitIndexBeyondAOneEntryPalette",
         fixture::bmpFromValues(3, 1, {0, 1, 0}, {1, false, {0x112233}, 0}), R::BadColourIndex},
        // Masks stb cannot use: found by stb itself, after every check here passed.
        {"ThirtyTwoBitsWithEqualMasks",
         [] {
             Bytes b = fixture::bmpFromValues(1, 1, {0x11223344}, {32, false, {}, 0});
             put32(b, CompressionAt, 3);
             put32(b, PixelOffsetAt, 66);
             const Bytes masks(12, 0xFF);
             b.insert(b.begin() + 54, masks.begin(), masks.end());
             return b;
         }(),
         R::NotABmp},
    };
    PngDeflater deflater;
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        for (BmpTransparency rule : {None, Key, Smooth}) {
            EncodedPng png;
            ASSERT_EQ(convertBmpToPng(goodBmp(), rule, deflater, png), BmpConversionResult::Ok);  // a file from before
            EXPECT_EQ(convertBmpToPng(c.bmp, rule, deflater, png), c.expected);
            EXPECT_EQ(png.data, nullptr);
            EXPECT_EQ(png.size, 0u);
        }
    }
}

}  // namespace
